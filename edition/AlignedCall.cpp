/*
 * Supplies a small x64 routine that calls a four-argument routine on a stack rounded down to 16
 * bytes, then restores the caller's.
 */
#include "AlignedCall.h"

#if defined(FERNLOW2_ALIGNED_CALL)
// Argument d is at 48(%rbp): 8 for saved rbp, 8 for the return address, 32 home bytes.
__asm__(
    ".text\n"
    ".globl fernlow2_aligned_call\n"
    ".def fernlow2_aligned_call; .scl 2; .type 32; .endef\n"
    ".seh_proc fernlow2_aligned_call\n"
    "fernlow2_aligned_call:\n"
    "    pushq %rbp\n"
    "    .seh_pushreg %rbp\n"
    "    movq %rsp, %rbp\n"
    "    .seh_setframe %rbp, 0\n"
    "    .seh_endprologue\n"
    "    andq $-16, %rsp\n"
    "    subq $32, %rsp\n"  // the callee's home area for its register arguments
    "    movq %rcx, %rax\n"
    "    movq %rdx, %rcx\n"
    "    movq %r8, %rdx\n"
    "    movq %r9, %r8\n"
    "    movl 48(%rbp), %r9d\n"
    "    callq *%rax\n"
    "    leaq 0(%rbp), %rsp\n"
    "    popq %rbp\n"
    "    retq\n"
    ".seh_endproc\n");
#endif
