// Hosts and other plug-ins leave the SSE unit in other modes (flush-to-zero, denormals-are-zero,
// another rounding). Processing runs in IEEE round-to-nearest with gradual underflow and gives the
// caller its own mode back.
#pragma once

#include <xmmintrin.h>

class FpModeGuard {
public:
    // Writing the register stalls the unit, so a host already in the mode is left alone; the
    // exception flags are not part of the mode.
    FpModeGuard() : saved(_mm_getcsr()), changed((saved & ~kExceptionFlags) != kIeeeDefault)
    {
        if (changed) _mm_setcsr(kIeeeDefault);
    }
    ~FpModeGuard()
    {
        if (changed) _mm_setcsr(saved);
    }
    FpModeGuard(const FpModeGuard&) = delete;
    FpModeGuard& operator=(const FpModeGuard&) = delete;

    // All exceptions masked, round to nearest, no flush-to-zero, no denormals-are-zero.
    static constexpr unsigned kIeeeDefault = 0x1F80;
    static constexpr unsigned kExceptionFlags = 0x3F;

private:
    unsigned saved;
    bool changed;
};
