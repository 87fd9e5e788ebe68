/* SPDX-License-Identifier: MIT */
/* The program linked at 0x80010000 with its PS-X EXE header in the 2048
 * bytes before it. */
OUTPUT_ARCH(mips)
ENTRY(_start)
__load_addr = 0x80010000;
SECTIONS
{
  . = __load_addr - 2048;
  .psxhdr : { KEEP(*(.psxhdr)) }
  . = __load_addr;
  .text : { *(.text.start) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) *(.sdata .sdata.*) }
  .bss : { *(.bss .bss.*) *(.sbss .sbss.*) *(COMMON) }
  /* The EXE's image is a whole number of 2048-byte sectors. */
  .pad : { BYTE(0); . = ALIGN(2048); }
  __image_end = .;
  __image_size = __image_end - __load_addr;
  /DISCARD/ : { *(.comment) *(.note*) *(.MIPS.*) *(.reginfo) *(.pdr) *(.gnu.attributes) }
}
