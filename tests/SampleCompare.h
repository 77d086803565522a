// Comparing audio bit for bit.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

template <typename T>
uint64_t bitsOf(T x)
{
    uint64_t b = 0;
    std::memcpy(&b, &x, sizeof x);
    return b;
}

// Bit for bit, except that any NaN equals any NaN: which operand's payload and sign an IEEE
// operation passes on is not fixed when the compiler may swap the operands of + and *.
template <typename T>
bool sameSample(T a, T b)
{
    return bitsOf(a) == bitsOf(b) || (std::isnan(a) && std::isnan(b));
}
