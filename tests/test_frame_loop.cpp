// Every build of the frame loop this processor can run, against the reference model, bit for bit:
// random schedules of parameters, sample rates, block sizes, paths and inputs chosen so that each
// delay runs in every form the loop has (passed straight through, short rings, long runs, a
// length that changes under a stale index) and segments end on block edges.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "Equaliser.h"
#include "ReferenceModel.h"
#include "SampleCompare.h"

namespace {

// The equaliser's state driven through processBlock, beside the model started from the same seeds.
struct Subject {
    Subject(FrameLoop loop, uint32_t seedL, uint32_t seedR) : loop(loop), noiseL(seedL), noiseR(seedR), model(seedL, seedR)
    {
        clearStage(*treble);
        clearStage(*bass);
    }

    void setParameters(const Parameters& p)
    {
        parameters = p;
        model.treble = p.treble;
        model.trebleCrossover = p.trebleCrossover;
        model.mid = p.mid;
        model.bassCrossover = p.bassCrossover;
        model.bass = p.bass;
    }
    void setRate(float r)
    {
        rate = r;
        model.sampleRate = r;
    }

    template <typename Sample>
    ::testing::AssertionResult block(const std::vector<Sample>& l, const std::vector<Sample>& r, bool inPlace)
    {
        const int frames = static_cast<int>(l.size());
        std::vector<Sample> inL = l, inR = r, outL(frames, Sample(-7)), outR(frames, Sample(-7));
        std::vector<Sample> refL(frames), refR(frames);
        Sample* const gotL = inPlace ? inL.data() : outL.data();
        Sample* const gotR = inPlace ? inR.data() : outR.data();
        processBlock(blockSettings(rate, parameters), {*treble, *bass, noiseL, noiseR}, inL.data(), inR.data(), gotL,
                     gotR, frames, loop);
        model.process(l.data(), r.data(), refL.data(), refR.data(), frames);
        for (int i = 0; i < frames; ++i)
            if (!sameSample(gotL[i], refL[i]) || !sameSample(gotR[i], refR[i]))
                return ::testing::AssertionFailure() << "frame " << i << " of " << frames << ": got " << gotL[i]
                                                     << ", " << gotR[i] << " expected " << refL[i] << ", " << refR[i];
        if (noiseL != model.noiseL || noiseR != model.noiseR)
            return ::testing::AssertionFailure() << "noise states differ after " << frames << " frames";
        return ::testing::AssertionSuccess();
    }

    FrameLoop loop;
    std::unique_ptr<BezierStage> treble = std::make_unique<BezierStage>();
    std::unique_ptr<BezierStage> bass = std::make_unique<BezierStage>();
    uint32_t noiseL, noiseR;
    reference::Model model;
    Parameters parameters = {0.5f, 0.75f, 0.5f, 0.25f, 0.5f};
    float rate = 44100.f;
};

// Crossovers for every delay form at 44100 Hz: 0 (through) from 0.5 up, short rings below,
// runs of 64 frames and more near 0; and values outside 0..1 and not a number.
float pickCrossover(std::mt19937& random)
{
    const float values[] = {0.75f, 0.5f, 0.25f, 0.2f, 0.1f, 0.05f, 0.01f, 0.005f, 0.0f,
                            1.0f,  0.6f, 0.3f,  1.5f, -0.2f, std::numeric_limits<float>::quiet_NaN()};
    const int n = sizeof values / sizeof values[0];
    if (random() % 4 == 0) return std::uniform_real_distribution<float>(0.f, 1.f)(random);
    return values[random() % n];
}

float pickGain(std::mt19937& random)
{
    const float values[] = {0.5f, 0.0f, 1.0f, 0.00005f, 0.00006f, 0.65f, 1.7f, -0.4f};
    if (random() % 3 == 0) return std::uniform_real_distribution<float>(0.f, 1.f)(random);
    return values[random() % (sizeof values / sizeof values[0])];
}

int pickFrames(std::mt19937& random)
{
    const int sizes[] = {1, 2, 3, 7, 8, 17, 63, 64, 65, 511, 512, 2048, 4096, 4097, 0, -1};
    if (random() % 2 == 0) return 1 + static_cast<int>(random() % 700);
    return sizes[random() % (sizeof sizes / sizeof sizes[0])];
}

template <typename Sample>
void fillInput(std::mt19937& random, std::vector<Sample>& l, std::vector<Sample>& r, bool nonFinite)
{
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const int kind = static_cast<int>(random() % (nonFinite ? 7 : 6));
    for (size_t i = 0; i < l.size(); ++i) {
        double a = unit(random), b = unit(random);
        switch (kind) {
        case 1: a = b = 0.0; break;                                  // silence
        case 2: a *= 1e-30; b *= 4.9e-324; break;                    // below the guard, subnormal
        case 3: a = std::copysign(1.18e-23, a) * (1.0 + a * 1e-15); b = -a; break;  // at the guard
        case 4: a *= 3e38; b *= 1e300; break;                        // loud, past the float range
        case 5: if (i % 5 == 0) a = b = 0.0; break;                  // noise and silence mixed
        case 6:
            if (unit(random) > 0.98) a = b > 0 ? std::numeric_limits<double>::infinity() : std::nan("");
            break;
        default: break;
        }
        l[i] = static_cast<Sample>(a);
        r[i] = static_cast<Sample>(b);
    }
}

TEST(FrameLoop, TheFastestBuildIsOneThatRunsHere)
{
    EXPECT_TRUE(frameLoopAvailable(fastestFrameLoop()));
}

TEST(FrameLoop, EveryBuildMatchesTheModelBitForBit)
{
    const float rates[] = {44100.f, 48000.f, 96000.f, 22050.f, 8000.f, 0.f};
    int tried = 0;
    for (FrameLoop loop : {FrameLoop::plain, FrameLoop::sse2, FrameLoop::avx}) {
        if (!frameLoopAvailable(loop)) continue;
        ++tried;
        for (unsigned trial = 0; trial < 3; ++trial) {
            SCOPED_TRACE(::testing::Message() << frameLoopName(loop) << " trial " << trial);
            std::mt19937 random(500 + trial);
            Subject p(loop, 4294967255u - trial, 4294948829u + trial);
            long total = 0;
            for (int b = 0; total < 120000; ++b) {
                if (random() % 3 == 0)
                    p.setParameters({pickGain(random), pickCrossover(random), pickGain(random), pickCrossover(random),
                                     pickGain(random)});
                if (random() % 20 == 0) p.setRate(rates[random() % (sizeof rates / sizeof rates[0])]);
                const int frames = pickFrames(random);
                const bool inPlace = random() % 2 == 0;
                const bool nonFinite = trial == 2;
                const int n = frames > 0 ? frames : 0;
                ::testing::AssertionResult same = ::testing::AssertionSuccess();
                if (random() % 2 == 0) {
                    std::vector<float> l(n), r(n);
                    fillInput(random, l, r, nonFinite);
                    same = p.block(l, r, inPlace);
                } else {
                    std::vector<double> l(n), r(n);
                    fillInput(random, l, r, nonFinite);
                    same = p.block(l, r, inPlace);
                }
                ASSERT_TRUE(same) << "block " << b << " of " << frames << " frames";
                total += n;
            }
        }
    }
    EXPECT_GE(tried, 1);
}

}  // namespace
