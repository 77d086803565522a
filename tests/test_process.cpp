// Audio with the figures the equaliser is known to give, through every driver (the host interface
// and each build of the frame loop), and each driver beside the scalar loop while the settings
// change between blocks.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "TestKit.h"
#include "Drivers.h"
#include "VectorState.h"

namespace {

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kInff = std::numeric_limits<float>::infinity();

// Left output of one block of the 64-bit path.
std::vector<double> output64(Driver& d, std::vector<double> l, std::vector<double> r)
{
    // The frame count comes from l alone, so r must hold at least as many samples. The right
    // output is computed and dropped.
    std::vector<double> outL(l.size()), outR(l.size());
    d.process(l.data(), r.data(), outL.data(), outR.data(), static_cast<int32_t>(l.size()));
    return outL;
}

std::vector<float> output32(Driver& d, std::vector<float> in)
{
    std::vector<float> outL(in.size()), outR(in.size());
    // Both channels get the same signal, each from its own buffer.
    std::vector<float> inR = in;
    d.process(in.data(), inR.data(), outL.data(), outR.data(), static_cast<int32_t>(in.size()));
    return outL;
}

TEST(Process, UnityGainsDelayAConstantBySevenFramesPlusOne)
{
    forEachDriver(kAllDrivers, [](DriverKind kind) {
        const auto d = makeDriver(kind, 99);
        const std::vector<double> out = output64(*d, std::vector<double>(2000, 1.0), std::vector<double>(2000, 1.0));
        // Seven is the delay the default bass crossover gives at 44100 Hz, so frames 0 to 7 are
        // exactly silent and frame 8 is the first at full level. The exact comparison also shows
        // that no dither reaches the 64-bit output.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], 0.0) << "frame " << i;
        for (int i = 8; i < 2000; ++i) ASSERT_EQ(out[i], 1.0) << "frame " << i;
    });
}

struct SettledCase {
    const char* name;
    float treble, mid, bass;
    double settled;
};

// The levels are 17/32 and 15/32, exact in binary, and add up to 1.0: for a constant, what is left
// without mid and what is left without bass make up the whole. Treble adds nothing to a constant,
// so turning it off still gives 1.0.
const SettledCase kSettledCases[] = {
    {"mid 0", 0.5f, 0.0f, 0.5f, 0.53125},
    {"bass 0", 0.5f, 0.5f, 0.0f, 0.46875},
    {"treble 0", 0.0f, 0.5f, 0.5f, 1.0},
    {"mid and bass 0", 0.5f, 0.0f, 0.0f, 0.0},
};

TEST(Process, ConstantInputSettlesAtKnownLevels)
{
    forEachDriver(kAllDrivers, [](DriverKind kind) {
        for (const SettledCase& c : kSettledCases) {
            SCOPED_TRACE(c.name);
            const auto d = makeDriver(kind, 99);
            d->setParameter(kTreble, c.treble);
            d->setParameter(kMid, c.mid);
            d->setParameter(kBass, c.bass);
            const std::vector<double> out = output64(*d, std::vector<double>(3000, 1.0), std::vector<double>(3000, 1.0));
            // The first 1000 frames are left for the stages to fill; after that the level must
            // hold to the last bit.
            for (int i = 1000; i < 3000; ++i) ASSERT_EQ(out[i], c.settled) << "frame " << i;
        }
    });
}

TEST(Process, MidAtOrBelowTheThresholdDropsTheTrebleBand)
{
    // The threshold lies between the floats 0.00005 and 0.00006. Negative mid counts as below it,
    // so the sign matters and not just the size.
    const struct {
        float mid;
        bool trebleMatters;
    } cases[] = {{0.00005f, false}, {0.f, false}, {-0.3f, false}, {0.00006f, true}, {0.5f, true}};
    forEachDriver(kAllDrivers, [&](DriverKind kind) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.mid);
            // The two runs share the driver seed and the input seed and differ in treble alone, so
            // a difference in output can come from nothing else.
            std::vector<std::vector<double>> outputs;
            for (float treble : {0.f, 1.f}) {
                const auto d = makeDriver(kind, 9);
                d->setParameter(kMid, c.mid);
                d->setParameter(kTreble, treble);
                std::vector<double> in(3000);
                testkit::Xorshift64 random{4};
                for (double& x : in) x = std::sin(random.signedUnit() * 1000.0);
                outputs.push_back(output64(*d, in, in));
            }
            // Vectors are compared whole: one differing sample is enough to show that treble
            // matters, while false requires all 3000 to be equal.
            EXPECT_EQ(outputs[0] != outputs[1], c.trebleMatters);
        }
    });
}

TEST(Process, MidAndBassZeroLeaveOnlyDitherOnThe32BitPath)
{
    forEachDriver(kAllDrivers, [](DriverKind kind) {
        const auto d = makeDriver(kind, 5);
        d->setParameter(kMid, 0.f);
        d->setParameter(kBass, 0.f);
        // This block flushes the start-up out of the stages; the levels are measured on the next
        // one.
        output32(*d, std::vector<float>(5000, 0.8f));
        float largest = 0.f;
        for (float v : output32(*d, std::vector<float>(5000, 0.8f))) largest = std::max(largest, std::fabs(v));
        // Above zero shows that the dither is running; the upper bound shows that nothing of the
        // 0.8 input is left under it.
        EXPECT_GT(largest, 0.f);
        EXPECT_LE(largest, 5.45e-8f);
    });
}

TEST(Process, DitheredOneIsOneOfFourFloats)
{
    forEachDriver(kAllDrivers, [](DriverKind kind) {
        const auto d = makeDriver(kind, 17);
        output32(*d, std::vector<float>(20000, 1.0f));
        // Floats lie 2^-24 apart just below 1.0 and 2^-23 apart just above it, so the range from 1
        // - 2^-23 to 1 + 2^-23 holds exactly these four.
        for (float v : output32(*d, std::vector<float>(20000, 1.0f)))
            ASSERT_TRUE(v == 1.0f || v == 1.0000001f || v == 0.99999994f || v == 0.9999999f) << v;
    });
}

TEST(Process, EachGeneratorStepsOncePerFrameOnBothPaths)
{
    forEachDriver(kAllDrivers, [](DriverKind kind) {
        const NoiseSeeds seeds = seedNextInstance(23);
        const auto d = makeDriver(kind, 23);
        // Copies of the starting states, taken before the first frame; they are stepped separately
        // below to predict where the driver's generators end.
        testkit::Xorshift32 l{d->state().noiseStateL}, r{d->state().noiseStateR};
        if (kind == DriverKind::host) {
            EXPECT_EQ(l.state, seeds.l) << "the seeds the C library's draws give";
            EXPECT_EQ(r.state, seeds.r);
        }
        // The floor also keeps both states off 0, from which a xorshift generator never moves.
        EXPECT_GE(l.state, 16386u);
        EXPECT_GE(r.state, 16386u);
        std::mt19937 random(5);
        long frames = 0;
        for (int b = 0; b < 40; ++b) {
            const int n = static_cast<int>(random() % 300);
            // Blocks 0, 3, 6 and so on take the 64-bit path, 14 of the 40. Lengths run from 0 to
            // 299, so an empty block may occur and must not step the generators.
            if (b % 3)
                output32(*d, std::vector<float>(n, 0.25f));
            else
                output64(*d, std::vector<double>(n, 0.0), std::vector<double>(n, 0.0));
            frames += n;
        }
        // Only the total number of frames counts, not how it was split into blocks or which path
        // ran them.
        for (long i = 0; i < frames; ++i) {
            l.next();
            r.next();
        }
        EXPECT_EQ(d->state().noiseStateL, l.state);
        EXPECT_EQ(d->state().noiseStateR, r.state);
    });
}

TEST(Process, EmptyBlocksChangeNoState)
{
    forEachDriver(kAllDrivers, [](DriverKind kind) {
        const auto d = makeDriver(kind, 31);
        // Fills the stages first, so that a call which cleared the state would show as well.
        output64(*d, std::vector<double>(1234, 0.3), std::vector<double>(1234, -0.3));
        // A copy, since the driver's own state is what the calls below might change.
        const auto before = std::make_unique<SignalState>(d->state());
        // The smallest int32_t has no positive counterpart, so a count that is negated or reduced
        // by one would overflow.
        for (int32_t frames : {0, -1, -4096, std::numeric_limits<int32_t>::min()}) {
            // Null buffers mean the call must return before it touches a sample; the casts pick
            // the overload.
            d->process(static_cast<double*>(nullptr), nullptr, nullptr, nullptr, frames);
            d->process(static_cast<float*>(nullptr), nullptr, nullptr, nullptr, frames);
        }
        EXPECT_TRUE(sameState(d->state(), *before));
    });
}

// In place through each driver, into separate buffers through the scalar loop.
TEST(Process, InPlaceEqualsSeparateBuffers)
{
    forEachDriver(kAllDrivers, [](DriverKind kind) {
        // One pair of drivers runs all 40 blocks, so the state passes between the 32-bit and
        // 64-bit paths. The length 257 is one more than a multiple of 4, which leaves a frame over
        // for loops that step by two or four.
        Differential p(kind, 77);
        std::mt19937 random(8);
        for (int b = 0; b < 20; ++b) {
            std::vector<float> l(257), r(257);
            fillInput(random, l, r, false);
            ASSERT_TRUE(p.block(l, r, true)) << "block " << b;
            std::vector<double> l64(l.begin(), l.end()), r64(r.begin(), r.end());
            ASSERT_TRUE(p.block(l64, r64, true)) << "block " << b;
        }
    });
}

TEST(Process, NonFiniteInputEntersAndLeavesTheState)
{
    forEachDriver(kAllDrivers, [](DriverKind kind) {
        for (double bad :
             {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
            SCOPED_TRACE(bad);
            const auto d = makeDriver(kind, 3);
            std::vector<double> in(2000, 0.25);
            in[100] = bad;
            const std::vector<double> out = output64(*d, in, in);
            bool reached = false;
            for (int i = 100; i < 200; ++i) reached = reached || !std::isfinite(out[i]);
            EXPECT_TRUE(reached) << "the value is not filtered";
            // The value must drain out rather than circulate: 300 frames are many times the
            // default bass segment of 17 frames and its delay of 7. Feedback in the state would
            // keep a NaN for good.
            for (int i = 400; i < 2000; ++i) ASSERT_TRUE(std::isfinite(out[i])) << "frame " << i;
        }
    });
}

// Block schedules that exercise the stage state across setting changes.
struct Scenario {
    const char* name;
    // Called with block numbers 0 to 11, each time just before that block. Settings go through the
    // Differential, not to one driver, so that both sides stay comparable.
    std::function<void(Differential&, int block)> beforeBlock;
};

const Scenario kScenarios[] = {
    {"bass crossover 0 then 0.25: the delay shrinks below the index",
     [](Differential& p, int b) { p.setParameter(kBassCrossover, b == 0 ? 0.0f : 0.25f); }},
    {"treble crossover 0.75 then 0.01: the delay grows from 0",
     [](Differential& p, int b) { p.setParameter(kTrebleCrossover, b < 2 ? 0.75f : 0.01f); }},
    {"crossovers alternate every block",
     [](Differential& p, int b) {
         // Periods of 2 and 3 bring up all four pairings of the crossovers within blocks 0 to 3.
         p.setParameter(kTrebleCrossover, b % 2 ? 0.05f : 0.6f);
         p.setParameter(kBassCrossover, b % 3 ? 0.02f : 0.4f);
     }},
    {"sample rate 44100, 0, 96000, negative, infinite",
     [](Differential& p, int b) {
         const float rates[] = {44100.f, 0.f, 96000.f, -48000.f, kInff, 22050.f};
         // Twelve blocks go through the list twice. At the default crossovers, rate 0 gives the
         // shortest segments, while the negative and infinite rates give 4096 frames and a delay
         // of 2047, so the delay lines jump between extremes.
         p.setSampleRate(rates[b % 6]);
     }},
    {"not-a-number quotients: rate 0 with crossover 0, NaN rate and parameters",
     [](Differential& p, int b) {
         // A NaN fails every ordered comparison, so where a clamp puts it depends on how the
         // comparison is written. Each loop must end up with the same lengths; block 1, for
         // instance, has rate 0 with bass crossover 0.
         p.setSampleRate(b % 2 ? 0.f : kNaNf);
         p.setParameter(kBassCrossover, b % 3 ? 0.f : kNaNf);
         p.setParameter(kTrebleCrossover, b % 4 ? kNaNf : 0.f);
     }},
    {"gains outside 0..1 and mid at the fold-back threshold",
     [](Differential& p, int b) {
         p.setParameter(kTreble, 1.7f);
         // Mid steps across the threshold on every block, which switches the treble band off and
         // on while its stage carries state.
         p.setParameter(kMid, b % 2 ? 0.00005f : 0.00006f);
         p.setParameter(kBass, -0.4f);
     }},
};

TEST(Process, SettingChangesBetweenBlocksMatchTheScalarLoop)
{
    forEachDriver(kComparedDrivers, [](DriverKind kind) {
        std::mt19937 random(3);
        std::normal_distribution<double> noise(0.0, 0.3);
        for (const Scenario& s : kScenarios) {
            SCOPED_TRACE(s.name);
            Differential p(kind, 41);
            for (int b = 0; b < 12; ++b) {
                s.beforeBlock(p, b);
                // Lengths grow from 50 to 457 and alternate between even and odd, so blocks end at
                // varying places in the segments.
                const int frames = 50 + 37 * b;
                std::vector<double> l(frames), r(frames);
                for (int i = 0; i < frames; ++i) {
                    l[i] = noise(random);
                    r[i] = noise(random);
                }
                // Odd blocks run in 64-bit with separate buffers. Even ones run in 32-bit, with
                // the flag set for blocks 0, 4 and 8 and clear for 2, 6 and 10.
                if (b % 2) {
                    ASSERT_TRUE(p.block(l, r, false)) << "block " << b;
                } else {
                    std::vector<float> lf(l.begin(), l.end()), rf(r.begin(), r.end());
                    ASSERT_TRUE(p.block(lf, rf, b % 4 == 0)) << "block " << b;
                }
            }
        }
    });
}

// The host's mode is set around the plug-in's calls only; the scalar loop runs in the default one.
// Every process call of the library, each precision, short and long blocks, whichever loop runs.
TEST(Process, TheUpperHalvesOfTheVectorRegistersAreLeftUnused)
{
#if defined(__x86_64__) || defined(__i386__)
    if (!vectorstate::observable()) GTEST_SKIP() << "the processor cannot tell which registers are in use";
    Differential p(DriverKind::host, 13);
    std::mt19937 random(22);
    for (int frames : {1, 2, 3, 5, 16, 64, 600}) {
        SCOPED_TRACE(frames);
        std::vector<double> l(frames), r(frames), outL(frames), outR(frames);
        fillInput(random, l, r, false);
        std::vector<float> lf(l.begin(), l.end()), rf(r.begin(), r.end()), outLf(frames), outRf(frames);
        for (int twice = 0; twice < 2; ++twice) {  // the second finds its settings and tables
            // Cleared right before each call and read right after it, so that vector code in the
            // test itself is not blamed on the library. Upper halves left in use can slow down SSE
            // code that the host runs next.
            vectorstate::clearUpperHalves();
            p.subject->process(l.data(), r.data(), outL.data(), outR.data(), frames);
            EXPECT_FALSE(vectorstate::upperHalvesInUse()) << "64-bit";
            vectorstate::clearUpperHalves();
            p.subject->process(lf.data(), rf.data(), outLf.data(), outRf.data(), frames);
            EXPECT_FALSE(vectorstate::upperHalvesInUse()) << "32-bit";
        }
    }
#else
    GTEST_SKIP() << "x86 only";
#endif
}

TEST(Process, HostFloatingPointModeNeitherMattersNorChanges)
{
    Differential p(DriverKind::host, 13);
    std::mt19937 random(21);
    // Flush-to-zero, denormals-are-zero and round toward zero, with the overflow trap unmasked.
    const unsigned hostMode = (_mm_getcsr() | 0x8040 | 0x6000) & ~0x0400u;
    const int frames = 300;
    for (int b = 0; b < 10; ++b) {
        std::vector<double> l(frames), r(frames);
        fillInput(random, l, r, false);
        std::vector<float> lf(l.begin(), l.end()), rf(r.begin(), r.end());
        // The buffers below are allocated before the mode changes, so that only the process calls
        // run under the host's mode.
        const unsigned saved = _mm_getcsr();
        std::vector<double> out64L(frames), out64R(frames), ref64L(frames), ref64R(frames);
        std::vector<float> out32L(frames), out32R(frames), ref32L(frames), ref32R(frames);
        _mm_setcsr(hostMode);
        p.subject->process(l.data(), r.data(), out64L.data(), out64R.data(), frames);
        const unsigned after64 = _mm_getcsr();
        // Set again so that the 32-bit call starts from the full mode whatever the first call
        // left, its exception flags included.
        _mm_setcsr(hostMode);
        p.subject->process(lf.data(), rf.data(), out32L.data(), out32R.data(), frames);
        const unsigned after32 = _mm_getcsr();
        // Restored before the checks and the reference run: with the overflow trap unmasked, an
        // overflow in other code would raise a signal.
        _mm_setcsr(saved);
        // The low six bits are sticky exception flags, which ordinary arithmetic may set; the mask
        // leaves them out and compares the control bits alone.
        EXPECT_EQ(after64 & ~0x3Fu, hostMode & ~0x3Fu) << "the host's mode is given back";
        EXPECT_EQ(after32 & ~0x3Fu, hostMode & ~0x3Fu);
        // The same order as the subject, 64-bit and then 32-bit, since each call continues from
        // the state the last one left.
        p.reference->process(l.data(), r.data(), ref64L.data(), ref64R.data(), frames);
        p.reference->process(lf.data(), rf.data(), ref32L.data(), ref32R.data(), frames);
        for (int i = 0; i < frames; ++i) {
            // Comparing bits tells 0.0 from -0.0, which an ordinary comparison takes as equal.
            ASSERT_EQ(testkit::bitsOf(out64L[i]), testkit::bitsOf(ref64L[i])) << i;
            ASSERT_EQ(testkit::bitsOf(out64R[i]), testkit::bitsOf(ref64R[i])) << i;
            ASSERT_EQ(testkit::bitsOf(out32L[i]), testkit::bitsOf(ref32L[i])) << i;
            ASSERT_EQ(testkit::bitsOf(out32R[i]), testkit::bitsOf(ref32R[i])) << i;
        }
        ASSERT_TRUE(sameState(p.subject->state(), p.reference->state()));
    }
}

}  // namespace
