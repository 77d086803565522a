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
#include "ShiftedCall.h"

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

#if defined(FERNLOW2_SHIFTED_CALLS)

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
