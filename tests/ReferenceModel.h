// The output dither written as it is specified, through the C library's frexp and pow rather than
// the bit operations of dsp/Noise.h: an independent form the scalar loop's dither must equal. The
// rest of the signal path is checked against known answers (test_stage.cpp, test_process.cpp),
// and the vector loops against the scalar loop.
#pragma once

#include <cmath>
#include <cstdint>

#include "TestKit.h"

namespace reference {

inline double dither(double y, uint32_t& state)
{
    const double f = static_cast<double>(static_cast<float>(y));
    int e = 0;
    if (std::isfinite(f)) std::frexp(f, &e);
    testkit::Xorshift32 noise{state};
    const uint32_t s = noise.next();
    state = noise.state;
    if (!std::isfinite(f)) return y;
    const double d = (static_cast<double>(s) - 2147483647.0) * 5.5e-36;
    return y + std::pow(2.0, e + 62) * d;
}

}  // namespace reference
