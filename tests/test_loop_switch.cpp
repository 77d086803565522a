// The frame loop the loaded library runs, as FERNLOW2_FRAME_LOOP asks for it, and the process
// calls of a host that breaks the stack alignment the calling convention promises.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "TestKit.h"
#include "InstanceState.h"
#include "PluginHost.h"
#include "Drivers.h"

namespace {

const Fernlow2& pluginOf(const Instance& instance)
{
    return *static_cast<const Fernlow2*>(instance.effect()->object);
}

// What the switch must lead to, worked out without the library's own parsing: the named loop
// where it runs here, else the fastest that runs here.
FrameLoop expectedLoop()
{
    if (const char* value = std::getenv("FERNLOW2_FRAME_LOOP"))
        for (FrameLoop loop : {FrameLoop::scalar, FrameLoop::sse2, FrameLoop::avx})
            if (std::strcmp(value, frameLoopName(loop)) == 0 && frameLoopAvailable(loop)) return loop;
    for (FrameLoop loop : {FrameLoop::avx, FrameLoop::sse2, FrameLoop::scalar})
        if (frameLoopAvailable(loop)) return loop;
    return FrameLoop::scalar;
}

TEST(LoopSwitch, LibraryRunsTheNamedLoopOrElseTheFastest)
{
    Instance instance;
    ASSERT_NE(instance.effect(), nullptr) << sharedLibrary().error();
    const char* value = std::getenv("FERNLOW2_FRAME_LOOP");
    EXPECT_STREQ(frameLoopName(frameLoopOf(pluginOf(instance))), frameLoopName(expectedLoop()))
        << "FERNLOW2_FRAME_LOOP=" << (value != nullptr ? value : "(unset)");
}

// The loops read the workspace's tables with aligned moves: every instance is allocated so, at
// whatever address the host's heap hands out.
TEST(LoopSwitch, EveryInstanceHoldsItsWorkspaceAtTheLoopsAlignment)
{
    std::vector<std::unique_ptr<Instance>> instances;
    for (int i = 0; i < 12; ++i) {
        instances.push_back(std::make_unique<Instance>());
        ASSERT_NE(instances.back()->effect(), nullptr);
    }
    for (const auto& instance : instances) {
        const LoopWorkspace& ws = workspaceOf(pluginOf(*instance));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(&ws) % alignof(LoopWorkspace), 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(ws.trebleTable.terms()) % 16, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(ws.staggeredTable.rowData()) % 32, 0u);
    }
}

#if defined(_WIN32) && (defined(__x86_64__) || defined(__i386__))

// Calls routine(effect, inputs, outputs, frames) with the stack pointer `shift` bytes below the
// alignment the calling convention promises at a call: 16 bytes on x64; on x86 the convention
// promises only 4, and the plug-in must not rely on more. Returns the bits of the registers the
// routine had to preserve that came back changed (0 when all came back).
extern "C" uintptr_t shiftedCall(void* routine, AEffect* effect, void* inputs, void* outputs, intptr_t frames,
                                 intptr_t shift) __asm__("fernlow2_shifted_call");

#if defined(__x86_64__)
__asm__(
    ".text\n"
    ".globl fernlow2_shifted_call\n"
    "fernlow2_shifted_call:\n"
    "    pushq %rbp\n"
    "    movq %rsp, %rbp\n"
    "    pushq %rbx\n"
    "    pushq %rsi\n"
    "    pushq %rdi\n"
    "    pushq %r12\n"
    "    pushq %r13\n"
    "    pushq %r14\n"
    "    pushq %r15\n"
    "    movq %rcx, %rax\n"      // routine
    "    movq %rdx, %rcx\n"      // effect
    "    movq %r8, %rdx\n"       // inputs
    "    movq %r9, %r8\n"        // outputs
    "    movq 48(%rbp), %r9\n"   // frames
    "    movq 56(%rbp), %r10\n"  // shift
    "    andq $-16, %rsp\n"
    "    subq %r10, %rsp\n"
    "    subq $32, %rsp\n"       // the callee's home area for its register arguments
    "    callq *%rax\n"
    "    xorq -8(%rbp), %rbx\n"
    "    xorq -16(%rbp), %rsi\n"
    "    xorq -24(%rbp), %rdi\n"
    "    xorq -32(%rbp), %r12\n"
    "    xorq -40(%rbp), %r13\n"
    "    xorq -48(%rbp), %r14\n"
    "    xorq -56(%rbp), %r15\n"
    "    movq %rbx, %rax\n"
    "    orq %rsi, %rax\n"
    "    orq %rdi, %rax\n"
    "    orq %r12, %rax\n"
    "    orq %r13, %rax\n"
    "    orq %r14, %rax\n"
    "    orq %r15, %rax\n"
    "    leaq -56(%rbp), %rsp\n"
    "    popq %r15\n"
    "    popq %r14\n"
    "    popq %r13\n"
    "    popq %r12\n"
    "    popq %rdi\n"
    "    popq %rsi\n"
    "    popq %rbx\n"
    "    popq %rbp\n"
    "    retq\n");
const intptr_t kShifts[] = {0, 8};
#else
__asm__(
    ".text\n"
    ".globl fernlow2_shifted_call\n"
    "fernlow2_shifted_call:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    movl 28(%ebp), %ecx\n"  // shift
    "    andl $-16, %esp\n"
    "    subl %ecx, %esp\n"
    "    subl $16, %esp\n"
    "    movl 12(%ebp), %eax\n"
    "    movl %eax, 0(%esp)\n"
    "    movl 16(%ebp), %eax\n"
    "    movl %eax, 4(%esp)\n"
    "    movl 20(%ebp), %eax\n"
    "    movl %eax, 8(%esp)\n"
    "    movl 24(%ebp), %eax\n"
    "    movl %eax, 12(%esp)\n"
    "    calll *8(%ebp)\n"
    "    xorl -4(%ebp), %ebx\n"
    "    xorl -8(%ebp), %esi\n"
    "    xorl -12(%ebp), %edi\n"
    "    movl %ebx, %eax\n"
    "    orl %esi, %eax\n"
    "    orl %edi, %eax\n"
    "    leal -12(%ebp), %esp\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    retl\n");
const intptr_t kShifts[] = {0, 4, 8, 12};
#endif

void* routineFor(AEffect* e, float*) { return reinterpret_cast<void*>(e->processReplacing); }
void* routineFor(AEffect* e, double*) { return reinterpret_cast<void*>(e->processDoubleReplacing); }

// One block through the shifted call and through the scalar loop; the first frame that differs, or -1.
template <typename Sample>
int shiftedBlock(Instance& instance, LoopDriver& reference, testkit::Xorshift64& random, int frames, intptr_t shift)
{
    std::vector<Sample> inL(frames), inR(frames), outL(frames), outR(frames), refL(frames), refR(frames);
    for (int i = 0; i < frames; ++i) {
        inL[i] = static_cast<Sample>(random.signedUnit());
        inR[i] = static_cast<Sample>(random.signedUnit() * 1e-30);  // the guard's noise too
    }
    Sample* in[2] = {inL.data(), inR.data()};
    Sample* out[2] = {outL.data(), outR.data()};
    const uintptr_t clobbered = shiftedCall(routineFor(instance.effect(), inL.data()), instance.effect(), in, out, frames, shift);
    EXPECT_EQ(clobbered, 0u) << "registers the routine must preserve came back changed";
    reference.process(inL.data(), inR.data(), refL.data(), refR.data(), frames);
    for (int i = 0; i < frames; ++i)
        if (!testkit::sameSample(outL[i], refL[i]) || !testkit::sameSample(outR[i], refR[i])) return i;
    return -1;
}

TEST(MisalignedStack, ProcessCallsMatchTheScalarLoopAtEveryShift)
{
    for (intptr_t shift : kShifts) {
        SCOPED_TRACE(::testing::Message() << "stack " << shift << " bytes off");
        const NoiseSeeds seeds = seedNextInstance(41);
        Instance instance;
        ASSERT_NE(instance.effect(), nullptr) << sharedLibrary().error();
        LoopDriver reference(FrameLoop::scalar, seeds);
        // Fold-back on, a short treble ring and a long bass run, away from the defaults.
        const float values[kNumParams] = {0.65f, 0.3f, 0.45f, 0.05f, 0.8f};
        for (VstInt32 i = 0; i < kNumParams; ++i) {
            instance.setParameter(i, values[i]);
            reference.setParameter(i, values[i]);
        }
        testkit::Xorshift64 random{0x9E3779B97F4A7C15ull};
        for (int block = 0; block < 12; ++block) {
            const int frames = 1 + static_cast<int>(random.below(1500));
            ASSERT_EQ(shiftedBlock<float>(instance, reference, random, frames, shift), -1) << "32-bit, block " << block;
            ASSERT_EQ(shiftedBlock<double>(instance, reference, random, frames, shift), -1) << "64-bit, block " << block;
        }
    }
}

#endif

}  // namespace
