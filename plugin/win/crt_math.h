// The few C library services the Windows plug-in needs, written without any C library so that
// the DLL imports nothing but KERNEL32.dll. Kept apart from the DLL glue so that the Linux tests
// can compare them with glibc.
#pragma once

#include <cstdint>

namespace crt {

// Correctly rounded results: these are exact operations, so they agree with any conforming C
// library bit for bit (NaN payloads aside).
double floor(double x);
double fmod(double x, double y);

// The classic linear congruential rand: 15-bit results, state 1 before the first draw.
inline int randStep(uint32_t& state)
{
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFFu);
}

}  // namespace crt
