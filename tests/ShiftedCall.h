// A host that breaks the stack alignment the calling convention promises, for the checks of the
// Windows libraries' process calls.
#pragma once

#include <cstdint>

#if defined(_WIN32) && (defined(__x86_64__) || defined(__i386__))
#define FERNLOW2_SHIFTED_CALLS 1

// Calls routine(a, b, c, d) with the stack pointer `shift` bytes below the alignment the calling
// convention promises at a call: 16 bytes on x64; on x86 the convention promises only 4, and the
// plug-in must not rely on more. Returns the bits of the registers the
// routine had to preserve that came back changed (0 when all came back).
extern "C" uintptr_t shiftedCall(void* routine, void* a, void* b, void* c, intptr_t d,
                                 intptr_t shift) __asm__("fernlow2_shifted_call");

#if defined(__x86_64__)
inline constexpr intptr_t kShifts[] = {0, 8};
#else
inline constexpr intptr_t kShifts[] = {0, 4, 8, 12};
#endif

#endif
