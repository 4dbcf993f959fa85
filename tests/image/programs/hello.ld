/* The load_ram program: code in instruction RAM, its text in data RAM. */
ENTRY(hello_main)
SECTIONS
{
  .text 0x40100000 : { *(.literal .text .literal.* .text.*) }
  .data 0x3FFE8000 : { *(.data .data.*) *(.rodata .rodata.*) }
}
