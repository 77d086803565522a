// Per-channel 32-bit xorshift noise: the denormal guard on inputs and the dither of 32-bit outputs.
#pragma once

#include <cstdint>
#include <cstring>

constexpr uint32_t kMinNoiseSeed = 16386;

// xorshift with the shift triple 13, 17, 5: never maps a non-zero state to zero.
inline uint32_t noiseStep(uint32_t& state)
{
    uint32_t s = state;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    state = s;
    return s;
}

// Draws from drawRandom (the C library's rand in the plug-in) until the seed is usable.
template <typename Draw>
uint32_t seedNoise(Draw drawRandom)
{
    uint32_t state;
    do {
        state = static_cast<uint32_t>(drawRandom()) * 4294967295u;
    } while (state < kMinNoiseSeed);
    return state;
}

// Inputs of smaller magnitude are replaced: inaudible, yet far above the denormal range (2.2e-308).
constexpr double kGuardThreshold = 1.18e-23;
// A state (below 2^32) times this stays under 5.1e-8, about the size of the output dither.
constexpr double kGuardScale = 1.18e-17;

// Tiny noise, not zero: silence would let the sums decay into denormals. The state is the one
// before this frame's step.
inline double denormalGuard(double x, uint32_t state)
{
    if (x < kGuardThreshold && x > -kGuardThreshold) return static_cast<double>(state) * kGuardScale;
    return x;
}

inline uint64_t bitsOf(double x)
{
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

inline uint32_t bitsOf(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// Bit for bit, so that a NaN matches itself and 0.0 does not match -0.0.
inline bool sameBits(double a, double b)
{
    return bitsOf(a) == bitsOf(b);
}
inline bool sameBits(float a, float b)
{
    return bitsOf(a) == bitsOf(b);
}

inline double doubleOf(uint64_t bits)
{
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// Adds just under one 32-bit unit in the last place of y's float, scaled by 2^(e + 62) with e the
// binary exponent of that float (frexp's convention, 0 for zero). The exponent and the power of
// two come from the bits: both exact, so the result equals the frexp / pow form.
inline double dither(double y, uint32_t& state)
{
    const double f = static_cast<double>(static_cast<float>(y));
    const int field = static_cast<int>((bitsOf(f) >> 52) & 0x7FF);
    const uint32_t s = noiseStep(state);
    if (field == 0x7FF) return y;  // infinite or not a number: stored as it is
    // A widened float is zero or a normal double, so the field alone gives the exponent.
    const int e = field == 0 ? 0 : field - 1022;
    const double scale = doubleOf(static_cast<uint64_t>(e + 62 + 1023) << 52);
    const double d = (static_cast<double>(s) - 2147483647.0) * 5.5e-36;
    return y + scale * d;
}
