/* SPDX-License-Identifier: MIT */
# Entry point of the test console program: a stack below the top of the
# 2 MiB of RAM, then main, which never returns.
        .set noreorder
        .section .text.start, "ax"
        .globl _start
_start:
        lui   $sp, 0x801f
        ori   $sp, $sp, 0xff00
        jal   main
        nop
1:      j     1b
        nop
