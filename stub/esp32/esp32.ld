/* ESP32 stub layout. Code at the start of the SRAM0 instruction RAM (the ROM's vectors are in
 * ROM, the vendor's second-stage loader also loads here). Everything byte-addressed
 * (read-only tables, strings, data, .bss, stack) in the top 64 KiB of SRAM1 data RAM, above
 * the ROM loader's data and stacks (which end at 0x3FFE7E30), the area the vendor's
 * second-stage loader uses while the ROM is still needed. Instruction RAM takes aligned 32-bit
 * access only, so no .rodata or .data may land there: unknown sections fail the link. The
 * stack takes what the 64 KiB leave after .bss; its minimum is checked below.
 *
 * The second block buffer of pipelined writes lives in app_dram, 0x3FFC0000-0x3FFDFFFF: the
 * data RAM applications use, which nothing the ROM loader is known to use touches (its data
 * and stacks are 0x3FFAE000-0x3FFAE6E0 and 0x3FFE0000-0x3FFE7E30, Bluetooth's
 * 0x3FFAE6E0-0x3FFAFF10 and 0x3FFB8000-0x3FFBFF70). That the loader leaves it alone in
 * download mode is a decision taken from that map, not a vendor statement: it is the first
 * thing a real board must confirm (stub/README.md). Only buffers that need no initial value
 * go there (section .app_dram, never zeroed, never loaded). */
ENTRY(stub_entry)

STACK_MIN = 0xC00;

MEMORY
{
    iram (rx) : ORIGIN = 0x40080000, LENGTH = 0x20000
    dram (rw) : ORIGIN = 0x3FFF0000, LENGTH = 0x10000
    app_dram (rw) : ORIGIN = 0x3FFC0000, LENGTH = 0x20000
}

SECTIONS
{
    .text : ALIGN(4)
    {
        _text_start = .;
        KEEP(*(.text.entry))
        *(.literal .text .literal.* .text.*)
        . = ALIGN(4);
        _text_end = .;
    } > iram

    .data : ALIGN(4)
    {
        _data_start = .;
        *(.rodata .rodata.*)
        *(.data .data.*)
        . = ALIGN(4);
        _data_end = .;
    } > dram

    .bss (NOLOAD) : ALIGN(16)
    {
        _bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(16);
        _bss_end = .;
    } > dram

    .app_dram (NOLOAD) : ALIGN(16)
    {
        *(.app_dram .app_dram.*)
    } > app_dram

    .stack (NOLOAD) : ALIGN(16)
    {
        _stack_bottom = .;
        . = ORIGIN(dram) + LENGTH(dram) - 16;
        _stack_top = .;
    } > dram

    .comment 0 : { *(.comment) }
    .xtensa.info 0 : { *(.xtensa.info) }
    .xt.prop 0 : { *(.xt.prop .xt.prop.*) }
    .xt.lit 0 : { *(.xt.lit .xt.lit.*) }
    /DISCARD/ : { *(.note .note.*) }
}

ASSERT(_stack_top - _stack_bottom >= STACK_MIN, "stack below its minimum")
ASSERT((_stack_top & 15) == 0, "stack top not 16-byte aligned")
