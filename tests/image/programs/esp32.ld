/* ESP32 layout: code and constants mapped from flash (each just past its 64 KiB page start,
   as after an image header), code in instruction RAM, data in data RAM. */
ENTRY(app_main)
SECTIONS
{
  .flash.text 0x400D0018 : { *(.irom.text) }
  .flash.rodata 0x3F400020 : { *(.rodata .rodata.*) }
  .iram0.text 0x40080000 : { *(.literal .text .literal.* .text.*) }
  .dram0.data 0x3FFB0000 : { *(.data .data.*) }
  .dram0.bss : { *(.bss .bss.* COMMON) }
}
