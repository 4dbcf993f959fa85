/* ESP8266 layout: code in instruction RAM, data in data RAM, code run from flash through the
   cache 0x1010 bytes into the mapped range (past the image header a second-stage loader keeps
   in the first sector), debugging sections at address 0. */
ENTRY(app_main)
SECTIONS
{
  .text 0x40100000 : { *(.literal .text .literal.* .text.*) }
  .data 0x3FFE8000 : { *(.data .data.*) *(.rodata .rodata.*) }
  .bss : { *(.bss .bss.* COMMON) }
  .irom0.text 0x40201010 : { *(.irom.text) }
}
