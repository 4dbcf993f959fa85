/* The ESP32-C3 sample application: code on the instruction bus at the start of the SRAM, its
   constants and stack on the data bus 64 KiB further up (the same SRAM: the two must not
   overlap), all below the ROM loader's RAM at 0x3FCCAE00. */
ENTRY(app_entry)
SECTIONS
{
  .iram0.text 0x40380000 : { *(.text.entry) *(.text .text.*) }
  .dram0.data 0x3FC90000 : { *(.rodata .rodata.* .srodata .srodata.* .data .data.* .sdata .sdata.*) }
  .dram0.bss (NOLOAD) : { . = ALIGN(16); *(.bss .bss.* .sbss .sbss.*) . = ALIGN(16); . += 0x1000; _stack_top = .; }
}
