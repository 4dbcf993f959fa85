/* The ESP32 sample application: code in instruction RAM, constants and stack in data RAM
   between the ROM's Bluetooth data ranges. */
ENTRY(app_entry)
SECTIONS
{
  .iram0.text 0x40080000 : { *(.text.entry) *(.literal .text .literal.* .text.*) }
  .dram0.data 0x3FFB0000 : { *(.rodata .rodata.* .data .data.*) }
  .dram0.bss (NOLOAD) : { . = ALIGN(16); . += 0x1000; _stack_top = .; }
}
