// One thread processes while others set and read parameters, save and load chunks and ask for
// display texts, on one instance and without locks. Each parameter only ever takes one of two
// values, so a block that reads every parameter once uses one of the 32 combinations; the check
// reruns the block from the same signal state through the equaliser under each combination and
// wants one bit-identical match. A block that picked up a change mid-way matches none.
// Under ThreadSanitizer (build/tsan) the run must also give no report.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Fernlow2Meta.h"
#include "TestKit.h"
#include "Vst2Host.h"
#include "Equaliser.h"
#include "aeffect.h"
#include "Probe.h"

extern "C" AEffect* VSTPluginMain(audioMasterCallback audioMaster);

namespace {

// The plug-in is linked in, so its entry point is called directly rather than looked up.
struct Instance : host::Instance {
    Instance() : host::Instance(VSTPluginMain, host::minimalCallback) {}
};

constexpr int kParams = fernlow2::kNumParams;
constexpr int kCombinations = 1 << kParams;
constexpr int kFrames = 96;

// Two values per parameter, far enough apart that every parameter changes the output: segment
// lengths 9 and 2 (treble), 399 and 11 (bass); different gains.
const float kValues[2][kParams] = {
    {0.2f, 0.1f, 0.7f, 0.05f, 0.9f},
    {0.9f, 0.5f, 0.3f, 0.3f, 0.1f},
};

float valueIn(int combination, int param)
{
    return kValues[(combination >> param) & 1][param];
}

bool isCandidate(int param, float v)
{
    return v == kValues[0][param] || v == kValues[1][param];
}

using Xorshift = testkit::Xorshift32;

// Processes one block on the shared instance and returns the combination it used, or -1.
template <typename Sample>
int processAndIdentify(Instance& shared, SignalState& before, SignalState& scratch, LoopWorkspace& workspace,
                       Xorshift& noise)
{
    std::vector<Sample> in[2], out[2], expected[2];
    for (auto& channel : in) {
        channel.resize(kFrames);
        for (Sample& x : channel) x = static_cast<Sample>(static_cast<int32_t>(noise.next()) * 0x1.0p-31);
    }
    for (int c = 0; c < 2; ++c) out[c].assign(kFrames, 0), expected[c].assign(kFrames, 0);

    saveSignalState(shared.effect(), before);
    Sample* inputs[2] = {in[0].data(), in[1].data()};
    Sample* outputs[2] = {out[0].data(), out[1].data()};
    shared.process(inputs, outputs, kFrames);

    for (int combination = 0; combination < kCombinations; ++combination) {
        scratch = before;
        const Parameters p = {valueIn(combination, 0), valueIn(combination, 1), valueIn(combination, 2),
                              valueIn(combination, 3), valueIn(combination, 4)};
        processBlock(blockSettings(44100.f, p), scratch, workspace, in[0].data(), in[1].data(), expected[0].data(),
                     expected[1].data(), kFrames);
        if (std::memcmp(out[0].data(), expected[0].data(), kFrames * sizeof(Sample)) == 0 &&
            std::memcmp(out[1].data(), expected[1].data(), kFrames * sizeof(Sample)) == 0)
            return combination;
    }
    return -1;
}

std::string displayOf(Instance& fx, int param)
{
    char text[kVstMaxParamStrLen + 1] = {};
    fx.dispatch(effGetParamDisplay, param, 0, text);
    return text;
}

TEST(Concurrency, EveryBlockUsesOneValueOfEachParameter)
{
    Instance shared, reference;
    ASSERT_NE(shared.effect(), nullptr);
    ASSERT_NE(reference.effect(), nullptr);

    // The display texts each parameter may show, taken before any thread starts.
    std::string displays[2][kParams];
    for (int v = 0; v < 2; ++v)
        for (int p = 0; p < kParams; ++p) {
            reference.setParameter(p, kValues[v][p]);
            displays[v][p] = displayOf(reference, p);
        }
    for (int p = 0; p < kParams; ++p) shared.setParameter(p, kValues[0][p]);

    std::atomic<bool> done{false};
    std::atomic<int> badReads{0}, badTexts{0}, badChunks{0};
    std::vector<std::thread> threads;

    threads.emplace_back([&] {  // automation
        Xorshift r{12345};
        while (!done.load(std::memory_order_relaxed)) {
            const uint32_t x = r.next();
            const int p = static_cast<int>(x % kParams);
            shared.setParameter(p, kValues[(x >> 8) & 1][p]);
        }
    });
    threads.emplace_back([&] {  // generic editor: values, display texts, names and capabilities
        static char plugAsSend[] = "plugAsSend";
        while (!done.load(std::memory_order_relaxed)) {
            for (int p = 0; p < kParams; ++p) {
                if (!isCandidate(p, shared.getParameter(p))) ++badReads;
                const std::string text = displayOf(shared, p);
                if (text != displays[0][p] && text != displays[1][p]) ++badTexts;
            }
            char name[kVstMaxEffectNameLen + 1] = {};
            if (shared.dispatch(effGetEffectName, 0, 0, name) != 1 || std::string(name) != "Fernlow2") ++badTexts;
            if (shared.dispatch(effCanDo, 0, 0, plugAsSend) != 1) ++badTexts;
        }
    });
    threads.emplace_back([&] {  // saving and restoring the settings
        Xorshift r{777};
        while (!done.load(std::memory_order_relaxed)) {
            void* block = nullptr;
            if (shared.dispatch(effGetChunk, 0, 0, &block) != 20 || block == nullptr) {
                ++badChunks;
                continue;
            }
            float saved[kParams];
            std::memcpy(saved, block, sizeof saved);
            for (int p = 0; p < kParams; ++p)
                if (!isCandidate(p, saved[p])) ++badChunks;
            float loaded[kParams];
            for (int p = 0; p < kParams; ++p) loaded[p] = kValues[r.next() & 1][p];
            shared.dispatch(effSetChunk, 0, sizeof loaded, loaded);
        }
    });

    static SignalState before, scratch;
    static LoopWorkspace workspace;
    Xorshift noise{99};
    int unmatched = 0, switches = 0, last = -1;
    // At least this many blocks, and more while the writers have rarely got in between: on a
    // loaded machine they may be scheduled less often, which says nothing about the plug-in.
    const int blocks = 3000, wantedSwitches = blocks / 10;
    for (int b = 0; b < blocks || (switches <= wantedSwitches && b < 10 * blocks); ++b) {
        const int used = b % 3 == 2 ? processAndIdentify<double>(shared, before, scratch, workspace, noise)
                                    : processAndIdentify<float>(shared, before, scratch, workspace, noise);
        if (used < 0) ++unmatched;
        if (used >= 0 && last >= 0 && used != last) ++switches;
        if (used >= 0) last = used;
    }
    done = true;
    for (std::thread& t : threads) t.join();

    EXPECT_EQ(unmatched, 0) << "blocks whose output matches no single set of parameter values";
    EXPECT_EQ(badReads.load(), 0);
    EXPECT_EQ(badTexts.load(), 0);
    EXPECT_EQ(badChunks.load(), 0);
    // Otherwise the threads never overlapped and the check proved nothing.
    EXPECT_GT(switches, wantedSwitches);
}

}  // namespace

// Two host threads saving at once, say an autosave beside the user's own save: each block handed
// out replaces the last one exactly once, so none is freed twice. The blocks themselves are not
// read here; each is valid only until the other thread's next request.
TEST(Concurrency, TwoThreadsSavingAtOnceFreeNoBlockTwice)
{
    Instance shared;
    ASSERT_NE(shared.effect(), nullptr);
    std::atomic<int> failures{0};
    std::vector<std::thread> savers;
    for (int t = 0; t < 2; ++t)
        savers.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                void* block = nullptr;
                if (shared.dispatch(effGetChunk, 0, 0, &block) != 20 || block == nullptr) ++failures;
            }
        });
    for (std::thread& t : savers) t.join();
    EXPECT_EQ(failures.load(), 0);
}
