// The Windows plug-in's own floor, fmod and rand, compared with the C library of this build.
// floor and fmod are exact operations, so any difference in a result's bits is a fault.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "TestKit.h"
#include "crt_math.h"

namespace {

using testkit::doubleOfBits;
using testkit::sameSample;  // NaN payloads and signs are left to the library

::testing::AssertionResult floorAgrees(double x)
{
    const double expected = std::floor(x), actual = crt::floor(x);
    if (sameSample(expected, actual)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hexfloat << "floor(" << x << "): expected " << expected
                                         << ", got " << actual;
}

::testing::AssertionResult fmodAgrees(double x, double y)
{
    const double expected = std::fmod(x, y), actual = crt::fmod(x, y);
    if (sameSample(expected, actual)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::hexfloat << "fmod(" << x << ", " << y << "): expected "
                                         << expected << ", got " << actual;
}

// Doubles for the sweeps, from a fixed 64-bit xorshift stream.
struct Bits64 {
    testkit::Xorshift64 random{0x9E3779B97F4A7C15u};
    uint64_t next() { return random.next(); }
    // A double with a uniformly chosen exponent field, so every binade is hit equally often.
    double anyDouble() { return doubleOfBits(next()); }
    // A finite double of magnitude 2^(low..high).
    double inBinades(int low, int high)
    {
        const uint64_t raw = next();
        const int exponent = low + static_cast<int>((raw >> 52) % static_cast<uint64_t>(high - low + 1));
        return doubleOfBits((raw & 0x800FFFFFFFFFFFFFu) | (static_cast<uint64_t>(exponent + 1023) << 52));
    }
};

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kMinSubnormal = std::numeric_limits<double>::denorm_min();
const double kMinNormal = std::numeric_limits<double>::min();
const double kMax = std::numeric_limits<double>::max();

const double kSpecialValues[] = {
    0.0, -0.0, kInf, -kInf, kNaN, -kNaN, doubleOfBits(0x7FF0000000000001u) /* signalling */,
    kMinSubnormal, -kMinSubnormal, kMinNormal, -kMinNormal, doubleOfBits(0x000FFFFFFFFFFFFFu),
    kMax, -kMax, 0.5, -0.5, 1.0, -1.0, 1.5, -1.5, 2.5, -2.5, 0.1, -0.1, 0.7, 10.0, -10.0,
    4503599627370495.5, -4503599627370495.5, 4503599627370496.0, 4503599627370497.0,
    9007199254740991.0, 9007199254740992.0, -9007199254740993.0 /* rounds to 2^53 */,
    1e8, 99999999.0, 9999999.0, 1e22, 1e300, -1e300, 1e-300, 123456.789, -0.999999999999,
};

TEST(CrtFloor, SpecialAndBoundaryValues)
{
    for (double x : kSpecialValues) EXPECT_TRUE(floorAgrees(x));
}

TEST(CrtFloor, ValuesNextToIntegersAndPowersOfTwo)
{
    for (int k = -70; k <= 70; ++k) {
        const double centres[] = {static_cast<double>(k), std::ldexp(1.0, k), -std::ldexp(1.0, k),
                                  std::ldexp(1.0, k) * 3.0, static_cast<double>(k) * 1e6};
        for (double c : centres) {
            double below = c, above = c;
            for (int step = 0; step < 4; ++step) {
                EXPECT_TRUE(floorAgrees(below));
                EXPECT_TRUE(floorAgrees(above));
                below = std::nextafter(below, -kInf);
                above = std::nextafter(above, kInf);
            }
        }
    }
}

TEST(CrtFloor, RandomBitPatterns)
{
    Bits64 random;
    for (int i = 0; i < 1000000; ++i) {
        const double x = i % 2 == 0 ? random.anyDouble() : random.inBinades(-8, 60);
        if (!floorAgrees(x)) {
            ADD_FAILURE() << floorAgrees(x).message();
            return;
        }
    }
}

TEST(CrtFmod, SpecialOperands)
{
    for (double x : kSpecialValues)
        for (double y : kSpecialValues) EXPECT_TRUE(fmodAgrees(x, y));
}

TEST(CrtFmod, RandomOperands)
{
    Bits64 random;
    for (int i = 0; i < 300000; ++i) {
        double x, y;
        switch (i % 4) {
        case 0:  // anything, subnormals and far-apart exponents included
            x = random.anyDouble();
            y = random.anyDouble();
            break;
        case 1:  // close exponents: the quotient has few bits
            x = random.inBinades(-3, 60);
            y = random.inBinades(-3, 8);
            break;
        case 2:  // subnormal range
            x = random.inBinades(-1074, -1000);
            y = random.inBinades(-1074, -1010);
            break;
        default:  // the divisors the display text uses
            x = random.inBinades(-30, 27);
            y = i % 8 == 3 ? 10.0 : 1.0;
            break;
        }
        if (!fmodAgrees(x, y)) {
            ADD_FAILURE() << fmodAgrees(x, y).message();
            return;
        }
    }
}

// Every floor and fmod argument that the display text of value reaches: the integer digits from
// floor(|v|) divided by ten again and again, the fraction fmod(|v|, 1) scaled up and divided down.
::testing::AssertionResult displayCallsAgree(float value)
{
    static const double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
    double v = std::fabs(static_cast<double>(value));
    if (!(v <= 99999999.)) return ::testing::AssertionSuccess();
    ::testing::AssertionResult result = floorAgrees(v);
    if (!result) return result;
    for (double integer = std::floor(v); integer >= 1.; integer /= 10.)
        if (!(result = fmodAgrees(integer, 10.))) return result;
    if (!(result = fmodAgrees(v, 1.))) return result;
    for (int digits = 1; digits <= 6; ++digits) {
        double m = std::fmod(v, 1.) * kPowersOfTen[digits];
        for (int j = 0; j < digits && m > 0; ++j, m /= 10.)
            if (!(result = fmodAgrees(m, 10.))) return result;
    }
    return ::testing::AssertionSuccess();
}

TEST(CrtMath, EveryArgumentOfTheDisplayText)
{
    const uint32_t limit = testkit::bitsOf(1e8f);
    // A stride prime to every power of two visits all binades and mantissa patterns alike.
    for (uint64_t bits = 0; bits <= limit; bits += 1031) {
        const float value = testkit::floatOfBits(static_cast<uint32_t>(bits));
        if (!displayCallsAgree(value)) {
            ADD_FAILURE() << displayCallsAgree(value).message();
            return;
        }
    }
    const float exact[] = {0.7f, 0.1f, 12.25f, 1234567.f, 12345678.f, 9999999.f, 99999999.f, 0.0000001f};
    for (float value : exact) EXPECT_TRUE(displayCallsAgree(value)) << value;
}

TEST(CrtRand, ClassicSequenceFromStateOne)
{
    const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    uint32_t state = 1;
    for (int value : expected) EXPECT_EQ(crt::randStep(state), value);
}

TEST(CrtRand, ResultsStayWithinFifteenBits)
{
    uint32_t state = 1;
    int largest = 0, zeros = 0;
    for (int i = 0; i < 1 << 20; ++i) {
        const int r = crt::randStep(state);
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
        largest = r > largest ? r : largest;
        zeros += r == 0;
    }
    EXPECT_EQ(largest, 32767);
    EXPECT_GT(zeros, 0) << "a draw of 0 occurs, so the seeding loop's retry is reachable";
}

}  // namespace
