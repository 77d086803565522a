// Random schedules of parameters, sample rates, block sizes, paths and inputs, chosen so that each
// delay runs in every form the loops have (passed straight through, short rings, long runs, a
// length that changes under a stale index) and segments end on block edges. Run through anything
// with the differential harness's calls (LoopDrivers.h).
#pragma once

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "Fernlow2Meta.h"
#include "LoopDrivers.h"

// Crossovers for every delay form at 44100 Hz: 0 (through) from 0.5 up, short rings below,
// runs of 64 frames and more near 0; and values outside 0..1 and not a number.
inline float pickCrossover(std::mt19937& random)
{
    const float values[] = {0.75f, 0.5f, 0.25f, 0.2f, 0.1f, 0.05f, 0.01f, 0.005f, 0.0f, 1e-6f,
                            1.0f,  0.6f, 0.3f,  1.5f, -0.2f, std::numeric_limits<float>::quiet_NaN()};
    if (random() % 4 == 0) return std::uniform_real_distribution<float>(0.f, 1.f)(random);
    return values[random() % (sizeof values / sizeof values[0])];
}

inline float pickGain(std::mt19937& random)
{
    const float values[] = {0.5f, 0.0f, 1.0f, 0.00005f, 0.00006f, 0.65f, 1.7f, 1.5f, -0.2f, -0.4f, 1e-6f};
    if (random() % 3 == 0) return std::uniform_real_distribution<float>(0.f, 1.f)(random);
    return values[random() % (sizeof values / sizeof values[0])];
}

inline float pickRate(std::mt19937& random)
{
    const float rates[] = {44100.f, 48000.f, 96000.f, 22050.f, 192000.f, 8000.f, 44100.5f, 0.f, -44100.f};
    return rates[random() % (sizeof rates / sizeof rates[0])];
}

// Block edges around every length the loops treat apart, long blocks, and empty ones.
inline int pickFrames(std::mt19937& random)
{
    const int sizes[] = {1, 2, 3, 4, 5, 7, 8, 17, 63, 64, 65, 511, 512, 513, 1025, 2048, 4096, 4097, 5000, 0, -1, -3};
    if (random() % 2 == 0) return 1 + static_cast<int>(random() % 700);
    return sizes[random() % (sizeof sizes / sizeof sizes[0])];
}

// Blocks until `frames` frames have gone through p; the first block whose bits differ fails.
template <typename Harness>
::testing::AssertionResult runRandomSchedule(Harness& p, std::mt19937& random, bool nonFinite, long frames)
{
    long total = 0;
    for (int b = 0; total < frames; ++b) {
        if (random() % 3 == 0)
            for (VstInt32 i = 0; i < fernlow2::kNumParams; ++i)
                p.setParameter(i, i == fernlow2::kTrebleCrossover || i == fernlow2::kBassCrossover ? pickCrossover(random)
                                                                                                 : pickGain(random));
        if (random() % 20 == 0) p.setSampleRate(pickRate(random));
        const int n = pickFrames(random);
        const bool inPlace = random() % 2 == 0;
        const bool single = random() % 2 == 0;
        const int length = n > 0 ? n : 0;
        ::testing::AssertionResult same = ::testing::AssertionSuccess();
        if (n <= 0) {
            same = single ? p.template emptyBlock<float>(n) : p.template emptyBlock<double>(n);
        } else if (single) {
            std::vector<float> l(length), r(length);
            fillInput(random, l, r, nonFinite);
            same = p.block(l, r, inPlace);
        } else {
            std::vector<double> l(length), r(length);
            fillInput(random, l, r, nonFinite);
            same = p.block(l, r, inPlace);
        }
        if (!same)
            return same << " in block " << b << " of " << n << " frames, " << (single ? "32-bit" : "64-bit")
                        << (inPlace ? ", in place" : "");
        total += length;
    }
    return ::testing::AssertionSuccess();
}
