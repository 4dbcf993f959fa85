/* Test programs: code at the start of the lx106's instruction RAM, everything else in data
 * RAM, which both the emulated board and QEMU's sim machine have (0x3FFE0000..0x3FFFFFFF):
 * the result area at its start, data from 0x3FFE8000, the stack at its top. Read-only data
 * must not go to instruction RAM: the lx106 allows only word access there. */
ENTRY(_start)
SECTIONS
{
  .text 0x40100000 : { *(.text.start) *(.literal .text .literal.* .text.*) }
  . = 0x3FFE8000;
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  .bss (NOLOAD) : ALIGN(4) { __bss_start = .; *(.bss .bss.* COMMON) . = ALIGN(4); __bss_end = .; }
  __stack_top = 0x40000000;
  /DISCARD/ : { *(.comment) *(.note.*) }
}
