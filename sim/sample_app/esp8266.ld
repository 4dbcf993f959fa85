/* The ESP8266 sample application: code in instruction RAM, constants and stack in data RAM,
   clear of the ROM's own data at 0x3FFFC000. */
ENTRY(app_entry)
SECTIONS
{
  .text 0x40100000 : { *(.text.entry) *(.literal .text .literal.* .text.*) }
  .data 0x3FFE8000 : { *(.rodata .rodata.* .data .data.*) }
  .bss (NOLOAD) : { . = ALIGN(16); . += 0x1000; _stack_top = .; }
}
