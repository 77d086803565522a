// Audio through the host interface, compared bit for bit with the reference model and with the
// figures the equaliser is known to give.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "Fernlow2.h"
#include "PluginHost.h"
#include "ReferenceModel.h"
#include "SampleCompare.h"

namespace {

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float kInff = std::numeric_limits<float>::infinity();

// An instance whose noise seeds are known, and the reference model started from the same seeds.
struct Pairing {
    explicit Pairing(unsigned srandSeed) : seeds(seedNextInstance(srandSeed)), instance(), model(seeds.l, seeds.r)
    {
        EXPECT_NE(instance.effect(), nullptr) << sharedLibrary().error();
    }

    void setParameter(VstInt32 index, float value)
    {
        instance.setParameter(index, value);
        float* fields[] = {&model.treble, &model.trebleCrossover, &model.mid, &model.bassCrossover, &model.bass};
        *fields[index] = value;
    }
    void setSampleRate(float rate)
    {
        instance.setSampleRate(rate);
        model.sampleRate = rate;
    }
    const Fernlow2& plugin() const { return *static_cast<const Fernlow2*>(instance.effect()->object); }

    // Runs one block through both; the plug-in in place when asked. Returns the first mismatch.
    template <typename Sample>
    ::testing::AssertionResult block(const std::vector<Sample>& l, const std::vector<Sample>& r, bool inPlace)
    {
        const int frames = static_cast<int>(l.size());
        std::vector<Sample> inL = l, inR = r, outL(frames, Sample(-77)), outR(frames, Sample(-77));
        std::vector<Sample> refL(frames), refR(frames);
        if (inPlace)
            instance.process(inL.data(), inR.data(), inL.data(), inR.data(), frames);
        else
            instance.process(inL.data(), inR.data(), outL.data(), outR.data(), frames);
        model.process(l.data(), r.data(), refL.data(), refR.data(), frames);
        const std::vector<Sample>& gotL = inPlace ? inL : outL;
        const std::vector<Sample>& gotR = inPlace ? inR : outR;
        for (int i = 0; i < frames; ++i) {
            if (!sameSample(gotL[i], refL[i]) || !sameSample(gotR[i], refR[i]))
                return ::testing::AssertionFailure() << "frame " << i << " of " << frames << ": got " << gotL[i]
                                                     << ", " << gotR[i] << " expected " << refL[i] << ", " << refR[i];
        }
        last64.clear();
        if (sizeof(Sample) == 8)
            for (int i = 0; i < frames; ++i) last64.push_back(static_cast<double>(gotL[i]));
        return ::testing::AssertionSuccess();
    }

    NoiseSeeds seeds;
    Instance instance;
    reference::Model model;
    std::vector<double> last64;  // left output of the last 64-bit block
};

// Inputs of every kind: noise, silence, tiny and denormal values, values around the guard
// threshold, loud values.
template <typename Sample>
void fillInput(std::mt19937& random, std::vector<Sample>& l, std::vector<Sample>& r, bool allowNonFinite)
{
    std::uniform_int_distribution<int> kind(0, allowNonFinite ? 7 : 6);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const int k = kind(random);
    for (size_t i = 0; i < l.size(); ++i) {
        double a = unit(random), b = unit(random);
        switch (k) {
        case 0: case 1: break;
        case 2: a = b = 0.0; break;
        case 3: a *= 1e-30; b *= 4.9e-324; break;
        case 4: a = (a > 0 ? 1.18e-23 : -1.18e-23) * (1.0 + a * 1e-15); b = a * 0.999999; break;
        case 5: a *= 1000.0; b *= 1000.0; break;
        case 6: a = std::ldexp(a, -70); break;
        case 7:
            if (unit(random) > 0.99) a = (b > 0) ? std::numeric_limits<double>::infinity() : std::nan("");
            break;
        }
        l[i] = static_cast<Sample>(a);
        r[i] = static_cast<Sample>(b);
    }
}

// Left output of the 64-bit path for a constant input on both channels.
std::vector<double> constantResponse64(std::function<void(Pairing&)> setup, double level, int frames)
{
    Pairing p(99);
    setup(p);
    std::vector<double> in(frames, level);
    EXPECT_TRUE(p.block(in, in, false));
    return p.last64;
}

TEST(Process, UnityGainsDelayAConstantBySevenFramesPlusOne)
{
    const std::vector<double> out = constantResponse64([](Pairing&) {}, 1.0, 2000);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], 0.0) << "frame " << i;
    for (int i = 8; i < 2000; ++i) ASSERT_EQ(out[i], 1.0) << "frame " << i;
}

struct SettledCase {
    const char* name;
    float treble, mid, bass;
    double settled;
};

const SettledCase kSettledCases[] = {
    {"mid 0", 0.5f, 0.0f, 0.5f, 0.53125},
    {"bass 0", 0.5f, 0.5f, 0.0f, 0.46875},
    {"treble 0", 0.0f, 0.5f, 0.5f, 1.0},
    {"mid and bass 0", 0.5f, 0.0f, 0.0f, 0.0},
};

TEST(Process, ConstantInputSettlesAtKnownLevels)
{
    for (const SettledCase& c : kSettledCases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> out = constantResponse64(
            [&](Pairing& p) {
                p.setParameter(kTreble, c.treble);
                p.setParameter(kMid, c.mid);
                p.setParameter(kBass, c.bass);
            },
            1.0, 3000);
        for (int i = 1000; i < 3000; ++i) ASSERT_EQ(out[i], c.settled) << "frame " << i;
    }
}

TEST(Process, MidAtOrBelowTheThresholdDropsTheTrebleBand)
{
    const struct {
        float mid;
        bool trebleMatters;
    } cases[] = {{0.00005f, false}, {0.f, false}, {-0.3f, false}, {0.00006f, true}, {0.5f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mid);
        std::vector<std::vector<double>> outputs;
        for (float treble : {0.f, 1.f}) {
            Pairing p(9);
            p.setParameter(kMid, c.mid);
            p.setParameter(kTreble, treble);
            std::mt19937 random(4);
            std::vector<double> l(3000), r(3000);
            fillInput(random, l, r, false);
            for (double& x : l) x = std::sin(x * 1000.0);
            EXPECT_TRUE(p.block(l, l, false));
            outputs.push_back(p.last64);
        }
        EXPECT_EQ(outputs[0] != outputs[1], c.trebleMatters);
    }
}

TEST(Process, MidAndBassZeroLeaveOnlyDitherOnThe32BitPath)
{
    Pairing p(5);
    p.setParameter(kMid, 0.f);
    p.setParameter(kBass, 0.f);
    std::vector<float> in(5000, 0.8f);
    ASSERT_TRUE(p.block(in, in, false));
    std::vector<float> out(5000);
    std::vector<float> in2(5000, 0.8f);
    p.instance.process(in2.data(), in2.data(), out.data(), out.data(), 5000);
    float largest = 0.f;
    for (float v : out) largest = std::max(largest, std::fabs(v));
    EXPECT_GT(largest, 0.f);
    EXPECT_LE(largest, 5.45e-8f);
}

TEST(Process, DitheredOneIsOneOfFourFloats)
{
    Pairing p(17);
    std::vector<float> in(20000, 1.0f);
    ASSERT_TRUE(p.block(in, in, false));
    std::vector<float> outL(20000), outR(20000);
    p.instance.process(in.data(), in.data(), outL.data(), outR.data(), 20000);
    for (float v : outL) ASSERT_TRUE(v == 1.0f || v == 1.0000001f || v == 0.99999994f || v == 0.9999999f) << v;
}

// Block schedules that exercise the stage state across setting changes.
struct Scenario {
    const char* name;
    std::function<void(Pairing&, int block)> beforeBlock;
};

const Scenario kScenarios[] = {
    {"bass crossover 0 then 0.25: the delay shrinks below the index",
     [](Pairing& p, int b) { p.setParameter(kBassCrossover, b == 0 ? 0.0f : 0.25f); }},
    {"treble crossover 0.75 then 0.01: the delay grows from 0",
     [](Pairing& p, int b) { p.setParameter(kTrebleCrossover, b < 2 ? 0.75f : 0.01f); }},
    {"crossovers alternate every block",
     [](Pairing& p, int b) {
         p.setParameter(kTrebleCrossover, b % 2 ? 0.05f : 0.6f);
         p.setParameter(kBassCrossover, b % 3 ? 0.02f : 0.4f);
     }},
    {"sample rate 44100, 0, 96000, negative, infinite",
     [](Pairing& p, int b) {
         const float rates[] = {44100.f, 0.f, 96000.f, -48000.f, kInff, 22050.f};
         p.setSampleRate(rates[b % 6]);
     }},
    {"not-a-number quotients: rate 0 with crossover 0, NaN rate and parameters",
     [](Pairing& p, int b) {
         p.setSampleRate(b % 2 ? 0.f : kNaNf);
         p.setParameter(kBassCrossover, b % 3 ? 0.f : kNaNf);
         p.setParameter(kTrebleCrossover, b % 4 ? kNaNf : 0.f);
     }},
    {"gains outside 0..1 and mid at the fold-back threshold",
     [](Pairing& p, int b) {
         p.setParameter(kTreble, 1.7f);
         p.setParameter(kMid, b % 2 ? 0.00005f : 0.00006f);
         p.setParameter(kBass, -0.4f);
     }},
};

TEST(Process, SettingChangesBetweenBlocksMatchTheModel)
{
    std::mt19937 random(3);
    std::normal_distribution<double> noise(0.0, 0.3);
    for (const Scenario& s : kScenarios) {
        SCOPED_TRACE(s.name);
        Pairing p(41);
        for (int b = 0; b < 12; ++b) {
            s.beforeBlock(p, b);
            const int frames = 50 + 37 * b;
            std::vector<double> l(frames), r(frames);
            for (int i = 0; i < frames; ++i) {
                l[i] = noise(random);
                r[i] = noise(random);
            }
            if (b % 2) {
                ASSERT_TRUE(p.block(l, r, false)) << "block " << b;
            } else {
                std::vector<float> lf(l.begin(), l.end()), rf(r.begin(), r.end());
                ASSERT_TRUE(p.block(lf, rf, b % 4 == 0)) << "block " << b;
            }
        }
    }
}

float pickParameter(std::mt19937& random)
{
    const float special[] = {0.f, 1.f, 0.5f, 0.00005f, 0.01f, 1.5f, -0.2f, 0.75f, 0.25f, 1e-6f};
    std::uniform_int_distribution<int> which(0, 19);
    const int w = which(random);
    if (w < 10) return special[w];
    return std::uniform_real_distribution<float>(0.f, 1.f)(random);
}

// A block of random input through both; frames of 0 or less go to the plug-in alone.
template <typename Sample>
::testing::AssertionResult randomBlock(Pairing& p, std::mt19937& random, int frames, bool inPlace, bool nonFinite)
{
    if (frames <= 0) {
        Sample dummy = 0;
        p.instance.process(&dummy, &dummy, &dummy, &dummy, frames);
        return ::testing::AssertionSuccess();
    }
    std::vector<Sample> l(frames), r(frames);
    fillInput(random, l, r, nonFinite);
    return p.block(l, r, inPlace);
}

TEST(Process, RandomSchedulesMatchTheModelBitForBit)
{
    const float rates[] = {44100.f, 48000.f, 96000.f, 22050.f, 192000.f, 8000.f, 44100.5f, 0.f, -44100.f};
    for (unsigned trial = 0; trial < 4; ++trial) {
        SCOPED_TRACE(trial);
        std::mt19937 random(1000 + trial);
        Pairing p(trial + 7);
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        std::uniform_int_distribution<int> shortBlock(1, 700);
        long total = 0;
        for (int b = 0; total < 150000; ++b) {
            if (chance(random) < 0.3)
                for (VstInt32 i = 0; i < 5; ++i) p.setParameter(i, pickParameter(random));
            if (chance(random) < 0.05) p.setSampleRate(rates[random() % 9]);
            int frames = shortBlock(random);
            const double c = chance(random);
            if (c < 0.03) frames = 0;
            else if (c < 0.05) frames = -3;
            else if (c < 0.08) frames = 1;
            else if (c < 0.10) frames = 4096 + static_cast<int>(random() % 1000);
            const int n = frames > 0 ? frames : 0;
            const bool inPlace = chance(random) < 0.5;
            const bool nonFinite = trial == 3;
            const char* path = chance(random) < 0.5 ? "32-bit" : "64-bit";
            const ::testing::AssertionResult same = path[0] == '3'
                                                        ? randomBlock<float>(p, random, frames, inPlace, nonFinite)
                                                        : randomBlock<double>(p, random, frames, inPlace, nonFinite);
            ASSERT_TRUE(same) << "block " << b << " (" << path << ")";
            total += n;
        }
    }
}

TEST(Process, EachGeneratorStepsOncePerFrameOnBothPaths)
{
    Pairing p(23);
    uint32_t l = p.seeds.l, r = p.seeds.r;
    EXPECT_EQ(p.plugin().getNoiseStateL(), l);
    EXPECT_EQ(p.plugin().getNoiseStateR(), r);
    EXPECT_GE(l, 16386u);
    EXPECT_GE(r, 16386u);
    std::mt19937 random(5);
    long frames = 0;
    for (int b = 0; b < 40; ++b) {
        const int n = static_cast<int>(random() % 300);
        if (b % 3) {
            std::vector<float> x(n, 0.25f), y(n);
            p.instance.process(x.data(), x.data(), y.data(), y.data(), n);
        } else {
            std::vector<double> x(n, 0.0), y(n);
            p.instance.process(x.data(), x.data(), y.data(), y.data(), n);
        }
        frames += n;
    }
    for (long i = 0; i < frames; ++i) {
        reference::Model::step(l);
        reference::Model::step(r);
    }
    EXPECT_EQ(p.plugin().getNoiseStateL(), l);
    EXPECT_EQ(p.plugin().getNoiseStateR(), r);
}

TEST(Process, EmptyBlocksChangeNoState)
{
    Pairing p(31);
    std::vector<double> warm(1234, 0.3);
    ASSERT_TRUE(p.block(warm, warm, false));
    const Fernlow2& f = p.plugin();
    const uint32_t l = f.getNoiseStateL(), r = f.getNoiseStateR();
    const BezierStage before = f.getBassStage();
    for (VstInt32 frames : {0, -1, -4096, std::numeric_limits<VstInt32>::min()}) {
        p.instance.process(static_cast<double*>(nullptr), nullptr, nullptr, nullptr, frames);
        p.instance.process(static_cast<float*>(nullptr), nullptr, nullptr, nullptr, frames);
    }
    EXPECT_EQ(f.getNoiseStateL(), l);
    EXPECT_EQ(f.getNoiseStateR(), r);
    EXPECT_EQ(std::memcmp(&before, &f.getBassStage(), sizeof before), 0);
    ASSERT_TRUE(p.block(warm, warm, false)) << "and processing continues as if nothing happened";
}

TEST(Process, InPlaceEqualsSeparateBuffers)
{
    Pairing separate(77), inPlace(77);
    std::mt19937 random(8);
    for (int b = 0; b < 20; ++b) {
        std::vector<float> l(257), r(257);
        fillInput(random, l, r, false);
        ASSERT_TRUE(separate.block(l, r, false));
        ASSERT_TRUE(inPlace.block(l, r, true));
    }
}

TEST(Process, HostFloatingPointModeNeitherMattersNorChanges)
{
    Pairing p(13);
    std::mt19937 random(21);
    // Flush-to-zero, denormals-are-zero and round toward zero, with the overflow trap unmasked.
    const unsigned hostMode = (_mm_getcsr() | 0x8040 | 0x6000) & ~0x0400u;
    for (int b = 0; b < 10; ++b) {
        std::vector<double> l(300), r(300);
        fillInput(random, l, r, false);
        std::vector<float> lf(l.begin(), l.end()), rf(r.begin(), r.end());
        // The model runs in the default mode; only the plug-in's calls see the host's.
        const unsigned saved = _mm_getcsr();
        const int frames = 300;
        std::vector<double> out64L(frames), out64R(frames), ref64L(frames), ref64R(frames);
        std::vector<float> out32L(frames), out32R(frames), ref32L(frames), ref32R(frames);
        _mm_setcsr(hostMode);
        p.instance.process(l.data(), r.data(), out64L.data(), out64R.data(), frames);
        const unsigned after64 = _mm_getcsr();
        _mm_setcsr(hostMode);
        p.instance.process(lf.data(), rf.data(), out32L.data(), out32R.data(), frames);
        const unsigned after32 = _mm_getcsr();
        _mm_setcsr(saved);
        EXPECT_EQ(after64 & ~0x3Fu, hostMode & ~0x3Fu) << "the host's mode is given back";
        EXPECT_EQ(after32 & ~0x3Fu, hostMode & ~0x3Fu);
        p.model.process(l.data(), r.data(), ref64L.data(), ref64R.data(), frames);
        p.model.process(lf.data(), rf.data(), ref32L.data(), ref32R.data(), frames);
        for (int i = 0; i < frames; ++i) {
            ASSERT_EQ(bitsOf(out64L[i]), bitsOf(ref64L[i])) << i;
            ASSERT_EQ(bitsOf(out64R[i]), bitsOf(ref64R[i])) << i;
            ASSERT_EQ(bitsOf(out32L[i]), bitsOf(ref32L[i])) << i;
            ASSERT_EQ(bitsOf(out32R[i]), bitsOf(ref32R[i])) << i;
        }
    }
}

TEST(Process, NonFiniteInputEntersAndLeavesTheState)
{
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(bad);
        Pairing p(3);
        std::vector<double> in(2000, 0.25);
        in[100] = bad;
        ASSERT_TRUE(p.block(in, in, false));
        const std::vector<double>& out = p.last64;
        bool reached = false;
        for (int i = 100; i < 200; ++i) reached = reached || !std::isfinite(out[i]);
        EXPECT_TRUE(reached) << "the value is not filtered";
        for (int i = 400; i < 2000; ++i) ASSERT_TRUE(std::isfinite(out[i])) << "frame " << i;
    }
}

}  // namespace
