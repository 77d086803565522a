// A host that breaks the stack alignment its calling convention promises, for the Windows tests of
// every edition's process call.
#pragma once

#include <cstdint>

#if defined(_WIN32) && (defined(__x86_64__) || defined(__i386__))

// Calls routine(a, b, c, d) with the stack pointer `shift` bytes below the
// alignment the calling convention promises at a call: 16 bytes on x64; on x86 the convention
// promises only 4, and the plug-in must not rely on more. Returns the bits of the registers the
// routine had to preserve that came back changed (0 when all came back).
extern "C" uintptr_t shiftedCall(void* routine, void* a, void* b, void* c, intptr_t d,
                                 intptr_t shift) __asm__("fernlow2_shifted_call");

// The shifts that put the stack pointer at every position the convention does not promise.
#if defined(__x86_64__)
constexpr intptr_t kStackShifts[] = {0, 8};
#else
constexpr intptr_t kStackShifts[] = {0, 4, 8, 12};
#endif

#endif
