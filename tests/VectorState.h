// Whether code left the upper halves of the 256-bit registers in use. A host's SSE code runs
// slowly after a plug-in that does (each of its instructions then waits on those halves), so every
// process call must leave them clean. XGETBV with ECX = 1 reads the state components in use.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>

namespace vectorstate {

// The processor can tell (and the system saves the 256-bit state at all).
inline bool observable()
{
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
    __cpuid_count(0xd, 1, a, b, c, d);
    return (a & (1u << 2)) != 0;
}

inline bool upperHalvesInUse()
{
    unsigned low, high;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
    (void)high;
    return (low & (1u << 2)) != 0;
}

// So that a check after a call sees only what the call left.
__attribute__((target("avx"))) inline void clearUpperHalves()
{
    _mm256_zeroupper();
}

}  // namespace vectorstate
#endif
