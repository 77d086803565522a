// Hosts and other plug-ins leave the SSE unit in other modes (flush-to-zero, denormals-are-zero,
// another rounding). Processing runs in IEEE round-to-nearest with gradual underflow and gives the
// caller its own mode back.
#pragma once

#include <xmmintrin.h>

class FpModeGuard {
public:
    FpModeGuard() : saved(_mm_getcsr()) { _mm_setcsr(kIeeeDefault); }
    ~FpModeGuard() { _mm_setcsr(saved); }
    FpModeGuard(const FpModeGuard&) = delete;
    FpModeGuard& operator=(const FpModeGuard&) = delete;

    // All exceptions masked, round to nearest, no flush-to-zero, no denormals-are-zero.
    static constexpr unsigned kIeeeDefault = 0x1F80;

private:
    unsigned saved;
};
