/* The exceptions program: vectors at the start of instruction RAM (VECBASE 0x40100000),
 * code after them; all data at fixed DRAM addresses set in the program. */
ENTRY(_start)
SECTIONS
{
  .vectors 0x40100000 : { *(.vectors) }
  .text 0x40100100 : { *(.literal .text .literal.* .text.*) }
  /DISCARD/ : { *(.comment) *(.note.*) }
}
