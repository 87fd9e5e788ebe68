/* SPDX-License-Identifier: MIT */
# The hooked test program: a loop that keeps known values in known
# registers, takes one branch and leaves another every pass, and calls the
# function whose address is in the block's hook word (as a game calls the
# BIOS every frame), so that the debugger has a place to flush the
# instruction cache and to stop on request.
#
# Block at 0x80100000 (block.h): the marker, counter += step, loops (one a
# pass), the fixed word, then
#   +0x20  hook     the function called every pass (0: none); at start the
#                   program's own, which counts its calls in hook_calls
#   +0x24  hook_calls
#   +0x28  taken    passes through the taken branch's target
#   +0x2C  the address of hooked_loop, +0x30 of hooked_taken (the taken
#          branch's target), +0x34 of hooked_not_taken (after the branch
#          never taken), so that a debugger finds the code without symbols
# Registers through the loop: s0..s7 = 0x11111111 .. 0x88888888,
# fp = 0x99999999, a1 = 0xA1A1A1A1, a2 = 0xA2A2A2A2, a3 = 0xA3A3A3A3,
# a0 = the block, v1 = the pass (the value loops had before it), HI and LO
# = 0x0000F00D and 0x0000BEEF. The code's labels are in the ELF's symbols.
#include "block.h"
        .set noreorder
        .set noat
        .text
        .globl main
        .globl hooked_loop, hooked_taken, hooked_not_taken, hooked_call, hooked_back
        .globl hooked_default_hook
        .ent main
main:
        lui   $a0, 0x8010                 # the block
        la    $t0, hooked_default_hook
        sw    $t0, HOOK_OFFSET($a0)
        sw    $zero, HOOK_CALLS_OFFSET($a0)
        sw    $zero, TAKEN_OFFSET($a0)
        la    $t0, hooked_loop
        sw    $t0, LOOP_ADDR_OFFSET($a0)
        la    $t0, hooked_taken
        sw    $t0, TAKEN_ADDR_OFFSET($a0)
        la    $t0, hooked_not_taken
        sw    $t0, NOT_TAKEN_ADDR_OFFSET($a0)
        sw    $zero, COUNTER_OFFSET($a0)
        li    $t0, 1
        sw    $t0, STEP_OFFSET($a0)
        sw    $zero, LOOPS_OFFSET($a0)
        li    $t0, 0x1234ABCD
        sw    $t0, FIXED_OFFSET($a0)
        # The marker, kept with its top bits flipped (as counter.c does).
        la    $t1, marker
        li    $t2, 16
        move  $t3, $a0
1:      lbu   $t4, 0($t1)
        addiu $t1, $t1, 1
        xori  $t4, $t4, 0x80
        sb    $t4, 0($t3)
        addiu $t2, $t2, -1
        bne   $t2, $zero, 1b
        addiu $t3, $t3, 1
        li    $s0, 0x11111111
        li    $s1, 0x22222222
        li    $s2, 0x33333333
        li    $s3, 0x44444444
        li    $s4, 0x55555555
        li    $s5, 0x66666666
        li    $s6, 0x77777777
        li    $s7, 0x88888888
        li    $fp, 0x99999999
        li    $a1, 0xA1A1A1A1
        li    $a2, 0xA2A2A2A2
        li    $a3, 0xA3A3A3A3
        li    $t0, 0xF00D
        mthi  $t0
        li    $t0, 0xBEEF
        mtlo  $t0
        move  $v1, $zero
hooked_loop:
        lw    $t0, COUNTER_OFFSET($a0)
        lw    $t1, STEP_OFFSET($a0)
        nop
        addu  $t0, $t0, $t1
        sw    $t0, COUNTER_OFFSET($a0)
        lw    $v1, LOOPS_OFFSET($a0)
        nop
        addiu $t2, $v1, 1
        sw    $t2, LOOPS_OFFSET($a0)
        bne   $s0, $s1, hooked_taken      # always taken
        nop
        sw    $zero, STEP_OFFSET($a0)     # never runs
hooked_taken:
        lw    $t3, TAKEN_OFFSET($a0)
        nop
        addiu $t3, $t3, 1
        sw    $t3, TAKEN_OFFSET($a0)
        beq   $s0, $s1, hooked_loop       # never taken
        nop
hooked_not_taken:
        lw    $t9, HOOK_OFFSET($a0)
        nop
        beq   $t9, $zero, hooked_back
        nop
hooked_call:
        jalr  $t9
        nop
hooked_back:
        j     hooked_loop
        nop
        .end main

# The program's own hook: counts its calls. A called function may change
# t0..t9, at, v0 and v1 by the calling convention, but this one keeps them,
# as the loop's checks of v1 need; t8 is the loop's own scratch.
        .ent hooked_default_hook
hooked_default_hook:
        lui   $at, 0x8010
        lw    $t8, HOOK_CALLS_OFFSET($at)
        nop
        addiu $t8, $t8, 1
        jr    $ra
        sw    $t8, HOOK_CALLS_OFFSET($at)
        .end hooked_default_hook

        .section .rodata
marker:
        .byte 'M'^0x80, 'E'^0x80, 'M'^0x80, 'K'^0x80, 'I'^0x80, 'T'^0x80, 'E'^0x80, ' '^0x80
        .byte 'P'^0x80, 'S'^0x80, 'X'^0x80, ' '^0x80, 'T'^0x80, 'E'^0x80, 'S'^0x80, 'T'^0x80
