/* ESP32-C3 stub layout. The C3 has one SRAM, seen by the data bus at 0x3FC80000-0x3FCE0000 and
 * by the instruction bus at 0x40380000-0x403E0000 (IRAM = DRAM + 0x700000). Under the ROM
 * loader its top, from 0x3FCCAE00, is the ROM's (download buffers, the ROM's 8 KiB stack at
 * 0x3FCDC710-0x3FCDE710, its .bss and .data); the rest, 0x3FC80000-0x3FCCAE00, is taken to be
 * free (UNCONFIRMED: that the loader leaves it alone is derived from the vendor's memory map,
 * not stated, docs/hardware-facts.md UC2; it is the first thing a real board must confirm,
 * stub/README.md).
 *
 * Placement, by SRAM offset:
 *   - code at the bottom, fetched through the instruction bus: IRAM 0x40380000, at most 64 KiB
 *     (SRAM 0x3FC80000-0x3FC90000), the ICache's 16 KiB below 0x40380000 never touched;
 *   - everything byte-addressed (read-only tables, strings, data, .bss with the second block
 *     buffer, stack) right above it through the data bus: DRAM 0x3FC90000 up, ending below
 *     0x3FCCAE00 with room to spare.
 * The two regions abut in the SRAM and cannot overlap (asserted below through the alias). The
 * stack is 8 KiB, as large as the ROM's own stack, on which the loader runs the same flash
 * functions the stub calls. No global pointer is defined, so the linker never relaxes accesses
 * to gp-relative ones and the start-up need not set gp. */
ENTRY(stub_entry)

STACK_SIZE = 0x2000;
SRAM_IRAM_OFFSET = 0x700000;
ROM_RAM_START = 0x3FCCAE00;

MEMORY
{
    iram (rx) : ORIGIN = 0x40380000, LENGTH = 0x10000
    dram (rw) : ORIGIN = 0x3FC90000, LENGTH = 0x3FCCAE00 - 0x3FC90000
}

SECTIONS
{
    .text : ALIGN(4)
    {
        _text_start = .;
        KEEP(*(.text.entry))
        *(.text .text.*)
        . = ALIGN(4);
        _text_end = .;
    } > iram

    .data : ALIGN(4)
    {
        _data_start = .;
        *(.rodata .rodata.* .srodata .srodata.*)
        *(.data .data.* .sdata .sdata.*)
        . = ALIGN(4);
        _data_end = .;
    } > dram

    .bss (NOLOAD) : ALIGN(16)
    {
        _bss_start = .;
        *(.bss .bss.* .sbss .sbss.* COMMON)
        . = ALIGN(16);
        _bss_end = .;
    } > dram

    .stack (NOLOAD) : ALIGN(16)
    {
        _stack_bottom = .;
        . += STACK_SIZE;
        _stack_top = .;
    } > dram

    .comment 0 : { *(.comment) }
    .riscv.attributes 0 : { *(.riscv.attributes) }
    /* The assembler keeps the relocations of assembly files as sections of their own, which
     * the RISC-V linker applies but then reports as orphans. */
    /DISCARD/ : { *(.note .note.*) *(.rela.*) }
}

ASSERT(_text_end - SRAM_IRAM_OFFSET <= _data_start, "code and data overlap in the SRAM")
ASSERT(_stack_top <= ROM_RAM_START, "stub RAM reaches the ROM's RAM")
ASSERT((_stack_top & 15) == 0, "stack top not 16-byte aligned")
