/* The test programs' memory: 128 KiB of RAM at 0x80000000, where QEMU's virt machine has
   its RAM too. Code and data from the start, the result area, trap log and the trap
   handler's save area at fixed addresses, the stack at the top. */
ENTRY(_start)
MEMORY { ram (rwx) : ORIGIN = 0x80000000, LENGTH = 0x20000 }
SECTIONS {
  .text : { *(.text.start) *(.text*) } > ram
  .rodata : { *(.rodata*) *(.srodata*) } > ram
  .data : { *(.data*) *(.sdata*) } > ram
  .bss : { *(.bss*) *(.sbss*) *(COMMON) } > ram
  results = 0x80010000;
  trap_log = 0x80010400;
  trap_save = 0x80010500;
  stack_top = 0x80020000;
}
