/*
 * Realigns the stack, lowers it by the requested shift, calls the routine and compares the
 * preserved general registers with copies pushed on entry. Each architecture has its own body,
 * built on a frame pointer that reaches arguments and saved copies wherever the stack pointer ends
 * up. The routine must therefore bring the frame pointer back intact.
 */
#include "ShiftedCall.h"

#if defined(FERNLOW2_SHIFTED_CALLS)
#if defined(__x86_64__)
// Arguments five and six lie at 48 and 56 from rbp, above the saved rbp, the return address and
// the 32-byte home area. XOR leaves the changed bits of each register and OR merges them: 4
// returned as 6 gives 2. The pops need rsp back at rbp - 56, the last push.
__asm__(
    ".text\n"
    ".globl fernlow2_shifted_call\n"
    "fernlow2_shifted_call:\n"
    "    pushq %rbp\n"
    "    movq %rsp, %rbp\n"
    "    pushq %rbx\n"
    "    pushq %rsi\n"
    "    pushq %rdi\n"
    "    pushq %r12\n"
    "    pushq %r13\n"
    "    pushq %r14\n"
    "    pushq %r15\n"
    "    movq %rcx, %rax\n"      // routine
    "    movq %rdx, %rcx\n"      // effect
    "    movq %r8, %rdx\n"       // inputs
    "    movq %r9, %r8\n"        // outputs
    "    movq 48(%rbp), %r9\n"   // frames
    "    movq 56(%rbp), %r10\n"  // shift
    "    andq $-16, %rsp\n"
    "    subq %r10, %rsp\n"
    "    subq $32, %rsp\n"       // the callee's home area for its register arguments
    "    callq *%rax\n"
    "    xorq -8(%rbp), %rbx\n"
    "    xorq -16(%rbp), %rsi\n"
    "    xorq -24(%rbp), %rdi\n"
    "    xorq -32(%rbp), %r12\n"
    "    xorq -40(%rbp), %r13\n"
    "    xorq -48(%rbp), %r14\n"
    "    xorq -56(%rbp), %r15\n"
    "    movq %rbx, %rax\n"
    "    orq %rsi, %rax\n"
    "    orq %rdi, %rax\n"
    "    orq %r12, %rax\n"
    "    orq %r13, %rax\n"
    "    orq %r14, %rax\n"
    "    orq %r15, %rax\n"
    "    leaq -56(%rbp), %rsp\n"
    "    popq %r15\n"
    "    popq %r14\n"
    "    popq %r13\n"
    "    popq %r12\n"
    "    popq %rdi\n"
    "    popq %rsi\n"
    "    popq %rbx\n"
    "    popq %rbp\n"
    "    retq\n");
#else
// All arguments come from the stack here, so the four for the routine are copied below the shifted
// pointer.
__asm__(
    ".text\n"
    ".globl fernlow2_shifted_call\n"
    "fernlow2_shifted_call:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %ebx\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    movl 28(%ebp), %ecx\n"  // shift
    "    andl $-16, %esp\n"
    "    subl %ecx, %esp\n"
    "    subl $16, %esp\n"
    "    movl 12(%ebp), %eax\n"
    "    movl %eax, 0(%esp)\n"
    "    movl 16(%ebp), %eax\n"
    "    movl %eax, 4(%esp)\n"
    "    movl 20(%ebp), %eax\n"
    "    movl %eax, 8(%esp)\n"
    "    movl 24(%ebp), %eax\n"
    "    movl %eax, 12(%esp)\n"
    "    calll *8(%ebp)\n"
    "    xorl -4(%ebp), %ebx\n"
    "    xorl -8(%ebp), %esi\n"
    "    xorl -12(%ebp), %edi\n"
    "    movl %ebx, %eax\n"
    "    orl %esi, %eax\n"
    "    orl %edi, %eax\n"
    "    leal -12(%ebp), %esp\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebx\n"
    "    popl %ebp\n"
    "    retl\n");
#endif
#endif
