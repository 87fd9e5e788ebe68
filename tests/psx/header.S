/* SPDX-License-Identifier: MIT */
# The 2048-byte PS-X EXE header, placed by the linker script just before the
# program so that a flat binary of the image is the EXE file itself.
        .section .psxhdr, "a"
        .ascii "PS-X EXE"
        .word  0, 0
        .word  _start          # initial pc
        .word  0               # initial gp
        .word  __load_addr     # where the image goes
        .word  __image_size    # its size, a multiple of 2048
        .word  0, 0            # data
        .word  0, 0            # bss
        .word  0x801fff00      # stack
        .word  0
        .fill  0x4c - 0x38, 1, 0
        .ascii "Sony Computer Entertainment Inc. for North America area"
        .fill  2048 - 0x4c - 55, 1, 0
