// The noise generators, the denormal guard and the output dither, exercised directly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "TestKit.h"
#include "Noise.h"
#include "ReferenceModel.h"

namespace {

// Calls the noise routines directly with fixed states, so every expected number can be worked out
// by hand or by a second formula. The generator's state is a 32-bit integer the caller owns:
// noiseStep and dither advance it, while denormalGuard only reads it. Seeding and stepping both
// have to keep it away from zero.
TEST(NoiseStep, IsXorshift13_17_5)
{
    uint32_t s = 1;
    // From 1, the shift by 13 gives 8193, the shift right by 17 adds nothing, and 8193 ^ (8193 <<
    // 5) is 270369.
    EXPECT_EQ(noiseStep(s), 270369u);
    EXPECT_EQ(s, 270369u);
    EXPECT_EQ(noiseStep(s), 67634689u);
}

// Zero would be a trap, as shifts and xors of zero stay zero and the noise would stop for good.
TEST(NoiseStep, NeverReachesZero)
{
    uint32_t s = 16386;
    for (int i = 0; i < 1000000; ++i) ASSERT_NE(noiseStep(s), 0u);
}

TEST(SeedNoise, MultipliesTheDrawAndSkipsDrawsOfZero)
{
    const struct {
        std::vector<int> draws;
        uint32_t seed;
        // Number of draws consumed. A draw of 0 would give seed 0, so it is thrown away and the
        // next one taken: {0, 5} uses two and yields 2^32 - 5.
        size_t used;
    } cases[] = {
        {{41}, 4294967255u, 1},
        {{18467}, 4294948829u, 1},
        {{32767}, 4294934529u, 1},
        {{0, 5}, 4294967291u, 2},
        {{0, 0, 1}, 4294967295u, 3},
    };
    for (const auto& c : cases) {
        size_t next = 0;
        const uint32_t seed = seedNoise([&] { return c.draws[next++]; });
        EXPECT_EQ(seed, c.seed);
        EXPECT_EQ(next, c.used);
    }
}

TEST(DenormalGuard, ReplacesTinyMagnitudesByPositiveNoise)
{
    const uint32_t state = 4294967255u;
    const double replacement = 5.0680613609000001e-08;  // the state times 1.18e-17
    const struct {
        double x;
        // The test on the magnitude is strict, so the threshold passes and its neighbour towards
        // zero does not. NaN passes because it compares false with everything.
        bool replaced;
    } cases[] = {
        {0.0, true},
        {-0.0, true},
        {1.18e-23, false},  // the threshold itself passes
        {-1.18e-23, false},
        {std::nextafter(1.18e-23, 0.0), true},
        {-1e-30, true},  // negative input, positive replacement
        {4.9e-324, true},
        {static_cast<double>(1.18e-23f), true},  // the float nearest the threshold lies below it
        {1e-20, false},
        {-0.5, false},
        {std::numeric_limits<double>::quiet_NaN(), false},
        {std::numeric_limits<double>::infinity(), false},
        {-std::numeric_limits<double>::infinity(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        const double y = denormalGuard(c.x, state);
        if (c.replaced) {
            EXPECT_EQ(y, replacement);
        } else if (std::isnan(c.x)) {
            EXPECT_TRUE(std::isnan(y));
        } else {
            EXPECT_EQ(y, c.x);
        }
    }
    // Even a small state lands far above the threshold: 16386 * 1.18e-17 is 1.933548e-13.
    EXPECT_EQ(denormalGuard(0.0, 16386u), 1.933548e-13);
}

TEST(Dither, EqualsTheFrexpAndPowForm)
{
    std::mt19937_64 random(7);
    std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.5, 1e-45, 1.4e-45, 1e-40, 1e-300, -1e-300,
                                  3.4028234663852886e38, 3.5e38, -3.5e38, 1e300, 2.0, 0.75, 65504.0,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::denorm_min()};
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    // Scales from 2^-160 to 2^140 run past both ends of the float range, where exponent handling
    // is most likely to differ.
    std::uniform_int_distribution<int> exponent(-160, 140);
    for (int i = 0; i < 200000; ++i) values.push_back(std::ldexp(unit(random), exponent(random)));
    uint32_t stateA = 4294967255u, stateB = 4294967255u;
    for (double v : values) {
        const double a = dither(v, stateA);
        const double b = reference::dither(v, stateB);  // frexp and pow
        // Bits are compared because == would reject equal NaNs and accept zeros of opposite sign.
        ASSERT_EQ(testkit::bitsOf(a), testkit::bitsOf(b)) << v;
        ASSERT_EQ(stateA, stateB);
    }
}

TEST(Dither, OneIsStoredAsOneOfFourFloats)
{
    // Floats lie 2^-23 apart above 1 but 2^-24 apart below it, so an offset of the same size
    // reaches one neighbour upwards and two downwards.
    const float allowed[] = {1.0f, 1.0000001f, 0.99999994f, 0.9999999f};
    int seen[4] = {};
    uint32_t state = 4294948829u;
    for (int i = 0; i < 100000; ++i) {
        const float stored = static_cast<float>(dither(1.0, state));
        int which = -1;
        for (int k = 0; k < 4; ++k)
            if (stored == allowed[k]) which = k;
        ASSERT_GE(which, 0) << stored;
        ++seen[which];
    }
    for (int k = 0; k < 4; ++k) EXPECT_GT(seen[k], 0) << allowed[k];
}

TEST(Dither, ZeroGetsTheFullOffsetForExponentZero)
{
    uint32_t state = 16386u;
    double largest = 0.0;
    for (int i = 0; i < 100000; ++i) {
        const double y = dither(0.0, state);
        largest = std::max(largest, std::fabs(y));
    }
    EXPECT_LE(largest, 5.4471e-8);
    // The lower bound shows that the noise really gets within one percent of its ceiling; a weaker
    // dither would satisfy the upper bound alone.
    EXPECT_GT(largest, 5.4e-8);
}

TEST(Dither, StepsTheGeneratorEvenForValuesLeftAsTheyAre)
{
    // 1e39 is finite as a double but beyond the largest float, about 3.4e38, and is returned
    // unchanged like infinity. The state still moves, so the noise sequence depends on the number
    // of samples and not on their values.
    for (double v : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(), 1e39}) {
        uint32_t state = 1;
        const double y = dither(v, state);
        EXPECT_EQ(state, 270369u);
        if (std::isnan(v))
            EXPECT_TRUE(std::isnan(y));
        else
            EXPECT_EQ(y, v);
    }
}

}  // namespace
