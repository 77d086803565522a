// Stack alignment for process calls from careless hosts, for every edition's Windows x64 library.
#pragma once

#include <cstdint>

// Some hosts call the process routines with the stack 8 bytes off the 16 the x64 calling
// convention promises, and the SSE2 loop takes 16-byte operands from its frame. The compiler's
// own realignment restores the wrong registers there, so the x64 library aligns the stack in a
// small routine of its own before the block runs. The x86 compiler assumes no more than the 4
// bytes that convention promises and aligns where it needs to.
#if defined(_WIN64) && defined(__GNUC__)
#define FERNLOW2_ALIGNED_CALL 1
// Calls routine(a, b, c, d) with the stack aligned to 16 bytes; unwind data as the convention asks.
extern "C" void alignedCall(void* routine, void* a, void* b, void* c, int32_t d) __asm__("fernlow2_aligned_call");
#endif
