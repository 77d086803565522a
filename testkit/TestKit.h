// What the tests, the stress programs and the bench share: bit views of samples and the small
// deterministic generators their inputs come from. The generators' sequences are fixed: corpora,
// digests and recorded counts depend on them.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <type_traits>

namespace testkit {

inline uint32_t bitsOf(float x)
{
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline uint64_t bitsOf(double x)
{
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline float floatOfBits(uint32_t bits)
{
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

inline double doubleOfBits(uint64_t bits)
{
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// Bit for bit, except that any NaN equals any NaN: which operand's payload and sign an IEEE
// operation passes on is not fixed when the compiler may swap the operands of + and *.
template <typename T>
bool sameSample(T a, T b)
{
    return bitsOf(a) == bitsOf(b) || (std::isnan(a) && std::isnan(b));
}

// Marsaglia's 32-bit xorshift (13, 17, 5), the plug-in's own noise generator.
struct Xorshift32 {
    uint32_t state;
    uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // In [0, 1): the state over 2^32.
    double unit() { return static_cast<double>(next()) / 4294967296.0; }
};

// The 64-bit xorshift (13, 7, 17), for long streams of test values.
struct Xorshift64 {
    uint64_t state;
    uint64_t next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    // In [0, 1), from the top 53 bits.
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
    // In [-1, 1).
    double signedUnit() { return unit() * 2.0 - 1.0; }
};

// A number that is the whole text, for the tools' command lines: "x", "", "12s" and values out of
// range are refused rather than read as 0 or as far as they go.
template <typename T>
bool parseNumber(const std::string& text, T& value)
{
    const char* end = text.data() + text.size();
    T parsed{};
    const std::from_chars_result r = std::from_chars(text.data(), end, parsed);
    if (r.ec != std::errc() || r.ptr != end) return false;
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

}  // namespace testkit
