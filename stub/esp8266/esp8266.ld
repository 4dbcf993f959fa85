/* ESP8266 stub layout. Code in the first 32 KiB of IRAM, which the ROM loader never uses;
 * everything byte-addressed (read-only tables, strings, data, .bss, stack) in user DRAM, clear
 * of the ROM's own RAM at 0x3FFFC000 and up. IRAM takes aligned 32-bit access only, so no
 * .rodata or .data may land there: unknown sections fail the link. */
ENTRY(stub_entry)

/* The deepest the stub's own frames go, measured on the emulated core over writes, reads,
 * digests and erases, is under 1 KiB; the rest is room for the ROM functions' frames. */
STACK_SIZE = 0x1400;

MEMORY
{
    iram (rx) : ORIGIN = 0x40100000, LENGTH = 0x8000
    dram (rw) : ORIGIN = 0x3FFE8000, LENGTH = 0x14000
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

    .stack (NOLOAD) : ALIGN(16)
    {
        _stack_bottom = .;
        . += STACK_SIZE;
        _stack_top = .;
    } > dram

    .comment 0 : { *(.comment) }
    .xtensa.info 0 : { *(.xtensa.info) }
    .xt.prop 0 : { *(.xt.prop .xt.prop.*) }
    .xt.lit 0 : { *(.xt.lit .xt.lit.*) }
    /DISCARD/ : { *(.note .note.*) }
}

ASSERT(_stack_top <= 0x3FFFC000, "stub RAM reaches the ROM's RAM")
ASSERT((_stack_top & 15) == 0, "stack top not 16-byte aligned")
