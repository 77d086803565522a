// The core of the VST3 and CLAP editions: not bypassed it is the VST 2.4 process call bit for bit,
// bypassed it is the input delayed by the latency, and a switch fades between them over 10 ms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "EditionCore.h"
#include "Fernlow2Meta.h"
#include "TestKit.h"
#include "VectorState.h"

namespace {

constexpr unsigned kSeed = 4242;

Parameters defaults()
{
    return fernlow2::defaultsAs<Parameters>();
}

// The VST 2.4 edition's process call on a state seeded as the core's.
struct Reference {
    std::unique_ptr<SignalState> signal = std::make_unique<SignalState>();
    std::unique_ptr<LoopWorkspace> workspace = std::make_unique<LoopWorkspace>();
    BlockSettingsCache cache;
    explicit Reference(unsigned seed)
    {
        std::srand(seed);
        clearState(*signal);
        seedState(*signal, std::rand);
    }
    template <typename Sample>
    void process(float rate, const Parameters& p, const Sample* inL, const Sample* inR, Sample* outL, Sample* outR,
                 int32_t frames)
    {
        processHostBlock(cache, *signal, *workspace, rate, p, inL, inR, outL, outR, frames);
    }
};

std::unique_ptr<EditionCore> makeCore(unsigned seed)
{
    std::srand(seed);
    return std::make_unique<EditionCore>();
}

template <typename Sample>
struct Signal {
    std::vector<Sample> l, r;
    explicit Signal(int32_t frames, uint64_t seed = 7) : l(frames), r(frames)
    {
        testkit::Xorshift64 random{seed};
        for (int32_t i = 0; i < frames; ++i) {
            l[i] = static_cast<Sample>(random.signedUnit());
            r[i] = static_cast<Sample>(random.signedUnit() * 0.5);
        }
    }
};

template <typename Sample>
::testing::AssertionResult sameBits(const std::vector<Sample>& got, const std::vector<Sample>& want)
{
    for (size_t i = 0; i < want.size(); ++i)
        if (!testkit::sameSample(got[i], want[i]))
            return ::testing::AssertionFailure() << "frame " << i << ": " << got[i] << " instead of " << want[i];
    return ::testing::AssertionSuccess();
}

struct Setting {
    const char* what;
    float rate;
    Parameters p;
};
const Setting kSettings[] = {
    {"defaults", 44100.f, defaults()},
    {"long delays", 48000.f, {0.7f, 0.02f, 0.3f, 0.04f, 0.9f}},
    {"delays of 0", 96000.f, {0.2f, 1.f, 0.8f, 1.f, 0.1f}},
};

template <typename Sample>
void expectProcessedBitsAreTheHostCalls()
{
    for (const Setting& s : kSettings) {
        SCOPED_TRACE(s.what);
        // Blocks longer than the core's parts too, and in place.
        const int32_t blocks[] = {1, 7, 512, 5000, 9000, 64};
        auto core = makeCore(kSeed);
        Reference reference(kSeed);
        for (int32_t frames : blocks) {
            SCOPED_TRACE(frames);
            Signal<Sample> in(frames, static_cast<uint64_t>(frames) + 3);
            Signal<Sample> mine = in;
            std::vector<Sample> wantL(frames), wantR(frames);
            reference.process(s.rate, s.p, in.l.data(), in.r.data(), wantL.data(), wantR.data(), frames);
            const int32_t latency =
                core->process(s.rate, s.p, false, mine.l.data(), mine.r.data(), mine.l.data(), mine.r.data(), frames);
            EXPECT_EQ(latency, EditionCore::latency(s.rate, s.p));
            ASSERT_TRUE(sameBits(mine.l, wantL));
            ASSERT_TRUE(sameBits(mine.r, wantR));
        }
    }
}

TEST(EditionCore, ProcessedIsTheHostCallBitForBit)
{
    expectProcessedBitsAreTheHostCalls<float>();
    expectProcessedBitsAreTheHostCalls<double>();
}

TEST(EditionCore, LatencyIsBothStagesDelays)
{
    EXPECT_EQ(EditionCore::latency(44100.f, defaults()), 7);
    EXPECT_EQ(EditionCore::latency(44100.f, {0.5f, 0.f, 0.5f, 0.f, 0.5f}), EditionCore::kMaxLatency);
    EXPECT_EQ(EditionCore::latency(44100.f, {0.5f, 1.f, 0.5f, 1.f, 0.5f}), 0);
}

TEST(EditionCore, FadeLastsTenMilliseconds)
{
    const struct {
        float rate;
        int32_t frames;
    } cases[] = {{44100.f, 441}, {48000.f, 480}, {22050.f, 221}, {50.f, 1}, {0.f, 1}, {-1.f, 1}};
    for (const auto& c : cases) EXPECT_EQ(EditionCore::fadeFrames(c.rate), c.frames) << c.rate;
}

// Bypassed from the first block: the input, delayed by the latency behind silence, in place too.
template <typename Sample>
void expectBypassedIsDelayedInput()
{
    for (const Setting& s : kSettings) {
        SCOPED_TRACE(s.what);
        const int32_t latency = EditionCore::latency(s.rate, s.p);
        auto core = makeCore(kSeed);
        const int32_t frames = 9000;
        Signal<Sample> in(frames);
        Signal<Sample> buffer = in;
        for (int32_t done = 0; done < frames; done += 1000) {
            const int32_t n = frames - done < 1000 ? frames - done : 1000;
            core->process(s.rate, s.p, true, buffer.l.data() + done, buffer.r.data() + done, buffer.l.data() + done,
                          buffer.r.data() + done, n);
        }
        for (int32_t i = 0; i < frames; ++i) {
            const Sample wantL = i < latency ? Sample(0) : in.l[i - latency];
            const Sample wantR = i < latency ? Sample(0) : in.r[i - latency];
            ASSERT_TRUE(testkit::sameSample(buffer.l[i], wantL) && testkit::sameSample(buffer.r[i], wantR)) << i;
        }
    }
}

TEST(EditionCore, BypassedIsTheInputDelayedByTheLatency)
{
    expectBypassedIsDelayedInput<float>();
    expectBypassedIsDelayedInput<double>();
}

// Switched on and off again mid-stream: each faded frame is the processed one moved towards the
// delayed input by its share of the fade, and once back every bit is processed again.
template <typename Sample>
void expectFadesBothWays()
{
    const float rate = 48000.f;
    const Parameters p = kSettings[1].p;
    const int32_t latency = EditionCore::latency(rate, p), fade = EditionCore::fadeFrames(rate);
    auto core = makeCore(kSeed);
    Reference reference(kSeed);
    const int32_t block = 100, blocks = 40;
    Signal<Sample> in(block * blocks);
    for (int32_t b = 0; b < blocks; ++b) {
        const bool bypassed = b >= 5 && b < 15;  // on at frame 500, off at 1500
        std::vector<Sample> got(2 * block), want(2 * block);
        const int32_t at = b * block;
        core->process(rate, p, bypassed, in.l.data() + at, in.r.data() + at, got.data(), got.data() + block, block);
        reference.process(rate, p, in.l.data() + at, in.r.data() + at, want.data(), want.data() + block, block);
        for (int32_t i = 0; i < block; ++i) {
            const int32_t frame = at + i;
            const int32_t position = frame < 500 ? 0
                                     : frame < 1500 ? std::min(frame - 499, fade)
                                                    : std::max(fade - (frame - 1499), 0);
            const double g = static_cast<double>(position) * (1.0 / static_cast<double>(fade));
            for (int channel = 0; channel < 2; ++channel) {
                const std::vector<Sample>& x = channel == 0 ? in.l : in.r;
                const double dry = frame < latency ? 0.0 : static_cast<double>(x[frame - latency]);
                const double wet = want[channel * block + i];
                const Sample expected = position == 0      ? want[channel * block + i]
                                        : position == fade ? static_cast<Sample>(dry)
                                                           : static_cast<Sample>(wet + (dry - wet) * g);
                ASSERT_TRUE(testkit::sameSample(got[channel * block + i], expected))
                    << "frame " << frame << " channel " << channel;
            }
        }
    }
}

TEST(EditionCore, FadesToTheDelayedInputAndBack)
{
    expectFadesBothWays<float>();
    expectFadesBothWays<double>();
}

// The bypass as it was first written: every input frame into one line of pairs before each part
// of a block, and the fade from that line. The core keeps less and moves it faster; the bits it
// gives must stay these.
class FullLineCore {
public:
    explicit FullLineCore(unsigned seed) : reference(seed), line(kSlots) {}

    template <typename Sample>
    void process(float rate, const Parameters& p, bool bypassed, const Sample* inL, const Sample* inR, Sample* outL,
                 Sample* outR, int32_t frames)
    {
        const int32_t fade = EditionCore::fadeFrames(rate);
        if (!started) {
            position = bypassed ? fade : 0;
            started = true;
        }
        if (position > fade) position = fade;
        int32_t done = 0;
        do {
            const int32_t left = frames > done ? frames - done : 0;
            const int32_t n = left < kLongestPart ? left : kLongestPart;
            for (int32_t i = 0; i < n; ++i)
                line[(write + i) & (kSlots - 1)] = {static_cast<double>(inL[done + i]), static_cast<double>(inR[done + i])};
            reference.process(rate, p, inL + done, inR + done, outL + done, outR + done, n);
            const int32_t latency = EditionCore::latency(rate, p);
            if (bypassed || position != 0) {
                const double step = 1.0 / static_cast<double>(fade);
                for (int32_t i = 0; i < n; ++i) {
                    if (bypassed ? position < fade : position > 0) position += bypassed ? 1 : -1;
                    const Pair x = line[(write + i - latency) & (kSlots - 1)];
                    Sample& l = outL[done + i];
                    Sample& r = outR[done + i];
                    if (position == fade) {
                        l = static_cast<Sample>(x.l);
                        r = static_cast<Sample>(x.r);
                    } else if (position > 0) {
                        const double g = static_cast<double>(position) * step;
                        const double yl = l, yr = r;
                        l = static_cast<Sample>(yl + (x.l - yl) * g);
                        r = static_cast<Sample>(yr + (x.r - yr) * g);
                    }
                }
            }
            write = (write + n) & (kSlots - 1);
            done += n;
        } while (done < frames);
    }

private:
    static constexpr int32_t kSlots = 8192;
    static constexpr int32_t kLongestPart = kSlots - EditionCore::kMaxLatency - 2;
    Reference reference;
    std::vector<Pair> line;
    int32_t write = 0, position = 0;
    bool started = false;
};

// One block of a schedule: its length, the bypass, the settings, the precision, in place or not.
struct Step {
    int32_t frames;
    bool bypassed;
    int setting;
    bool wide;
    bool inPlace;
};

// The parameters of kSettings[0] and kSettings[1], and ones of the longest latency of all.
const Parameters kStepSettings[] = {defaults(), kSettings[1].p, {0.5f, 0.f, 0.5f, 0.f, 0.5f}};

template <typename Sample>
void runStep(EditionCore& core, FullLineCore& full, const Step& step, float rate, uint64_t seed)
{
    const Parameters& p = kStepSettings[step.setting];
    Signal<Sample> in(step.frames, seed);
    Signal<Sample> mine = in, want = in;
    std::vector<Sample> outL(step.frames), outR(step.frames), wantL(step.frames), wantR(step.frames);
    Sample* ml = step.inPlace ? mine.l.data() : outL.data();
    Sample* mr = step.inPlace ? mine.r.data() : outR.data();
    Sample* wl = step.inPlace ? want.l.data() : wantL.data();
    Sample* wr = step.inPlace ? want.r.data() : wantR.data();
    core.process(rate, p, step.bypassed, mine.l.data(), mine.r.data(), ml, mr, step.frames);
    full.process(rate, p, step.bypassed, want.l.data(), want.r.data(), wl, wr, step.frames);
    for (int32_t i = 0; i < step.frames; ++i)
        ASSERT_TRUE(testkit::sameSample(ml[i], wl[i]) && testkit::sameSample(mr[i], wr[i])) << "frame " << i;
}

// Every bit as the full line gave, through schedules that reach back into what was kept: a fade
// that starts right after a block longer than the longest latency, with the latency jumping to
// the longest in the same block; blocks around the part length and the line's wrap; the
// precision and in place switched between blocks; the rate dropped mid-fade.
TEST(EditionCore, GivesTheBitsOfTheFullLine)
{
    const struct {
        const char* what;
        std::vector<Step> steps;
        float rate;
    } schedules[] = {
        {"fade after a long block, the latency jumping",
         {{9000, false, 0, true, true}, {700, true, 2, true, true}, {5000, true, 2, false, false},
          {300, false, 2, false, true}, {4097, false, 1, true, false}, {64, true, 2, true, true}},
         44100.f},
        {"around the part length",
         {{4094, false, 1, false, true}, {4095, false, 1, true, true}, {4096, true, 2, false, true},
          {4097, true, 0, true, false}, {1, false, 0, false, true}, {4096, false, 2, true, true},
          {4097, true, 2, true, true}, {0, true, 1, false, true}, {8193, false, 1, false, false}},
         48000.f},
        {"bypassed from the first block, short blocks",
         {{16, true, 0, true, true}, {7, true, 1, false, false}, {0, false, 1, true, true}, {33, false, 1, true, true},
          {500, false, 2, false, true}, {16, true, 2, true, false}, {1000, true, 0, false, true}},
         96000.f},
    };
    for (const auto& schedule : schedules) {
        SCOPED_TRACE(schedule.what);
        auto core = makeCore(kSeed);
        FullLineCore full(kSeed);
        uint64_t seed = 11;
        for (size_t b = 0; b < schedule.steps.size(); ++b) {
            SCOPED_TRACE(b);
            const Step& step = schedule.steps[b];
            // The rate drops in the last block, mid-fade where the schedule fades there.
            const float rate = b + 1 == schedule.steps.size() ? schedule.rate * 0.5f : schedule.rate;
            if (step.wide)
                runStep<double>(*core, full, step, rate, ++seed);
            else
                runStep<float>(*core, full, step, rate, ++seed);
            if (HasFatalFailure()) return;
        }
    }
}

// Many short blocks of random lengths, bypass switches and settings: the line wraps many times,
// and fades start at every position in it.
TEST(EditionCore, GivesTheBitsOfTheFullLineThroughRandomBlocks)
{
    testkit::Xorshift64 random{99};
    auto core = makeCore(kSeed);
    FullLineCore full(kSeed);
    for (int b = 0; b < 600; ++b) {
        SCOPED_TRACE(b);
        const int32_t lengths[] = {1, 2, 3, 5, 8, 16, 31, 64, 100, 441, 512, 1024, 4096, 5000};
        const Step step = {lengths[random.below(14)], random.below(4) == 0, static_cast<int>(random.below(3)),
                           random.below(2) == 0, random.below(2) == 0};
        if (step.wide)
            runStep<double>(*core, full, step, 44100.f, static_cast<uint64_t>(b) + 100);
        else
            runStep<float>(*core, full, step, 44100.f, static_cast<uint64_t>(b) + 100);
        if (HasFatalFailure()) return;
    }
}

TEST(EditionCore, ResetGivesAFreshInstancesOutput)
{
    auto core = makeCore(kSeed);
    Signal<float> in(3000);
    std::vector<float> first(3000), again(3000), scratch(3000);
    core->process(44100.f, defaults(), false, in.l.data(), in.r.data(), first.data(), scratch.data(), 3000);
    core->process(44100.f, defaults(), true, in.l.data(), in.r.data(), scratch.data(), scratch.data(), 3000);
    core->reset();
    core->process(44100.f, defaults(), false, in.l.data(), in.r.data(), again.data(), scratch.data(), 3000);
    EXPECT_TRUE(sameBits(again, first));
}

// The moves into the line and the equaliser both, processed, bypassed and fading.
TEST(EditionCore, LeavesTheUpperHalvesOfTheVectorRegistersUnused)
{
#if defined(__x86_64__) || defined(__i386__)
    if (!vectorstate::observable()) GTEST_SKIP() << "the processor cannot tell which registers are in use";
    std::srand(kSeed);
    auto core = std::make_unique<EditionCore>();
    for (int32_t frames : {1, 3, 7, 16, 64, 600}) {
        SCOPED_TRACE(frames);
        std::vector<double> in(frames, 0.25), out(frames);
        std::vector<float> inf(frames, 0.25f), outf(frames);
        for (bool bypassed : {false, true, false}) {
            vectorstate::clearUpperHalves();
            core->process(44100.f, defaults(), bypassed, in.data(), in.data(), out.data(), out.data(), frames);
            EXPECT_FALSE(vectorstate::upperHalvesInUse()) << "64-bit, bypassed " << bypassed;
            vectorstate::clearUpperHalves();
            core->process(44100.f, defaults(), bypassed, inf.data(), inf.data(), outf.data(), outf.data(), frames);
            EXPECT_FALSE(vectorstate::upperHalvesInUse()) << "32-bit, bypassed " << bypassed;
        }
    }
#else
    GTEST_SKIP() << "x86 only";
#endif
}

}  // namespace
