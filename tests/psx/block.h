// SPDX-License-Identifier: MIT
/* Layout of the test program's block in RAM (shared with the tests). */
#ifndef MEMKITE_TESTS_PSX_BLOCK_H_
#define MEMKITE_TESTS_PSX_BLOCK_H_
#define BLOCK_ADDR 0x80100000u
#define MARKER_TEXT "MEMKITE PSX TEST"
#define COUNTER_OFFSET 0x10
#define STEP_OFFSET 0x14
#define LOOPS_OFFSET 0x18
#define FIXED_OFFSET 0x1C
#define FIXED_WORD 0x1234ABCDu
/* The hooked program only (hooked.S). */
#define HOOK_OFFSET 0x20
#define HOOK_CALLS_OFFSET 0x24
#define TAKEN_OFFSET 0x28
#define LOOP_ADDR_OFFSET 0x2C
#define TAKEN_ADDR_OFFSET 0x30
#define NOT_TAKEN_ADDR_OFFSET 0x34
#if !defined(__cplusplus) && !defined(__ASSEMBLER__)
struct Block {
  unsigned char marker[16];
  unsigned int counter;
  unsigned int step;
  unsigned int loops;
  unsigned int fixed;
};
void main(void);
#endif
#endif
