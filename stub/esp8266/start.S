/* Entry of the ESP8266 stub. The ROM loader jumps here with its own stack and RAM contents
 * undefined outside what it downloaded: mask interrupts, take our own stack, zero .bss and run
 * chip_main, which never returns. */
    .section .text.entry, "ax"
    .literal_position
    .align 4
    .global stub_entry
    .type stub_entry, @function
stub_entry:
    rsil    a2, 15              /* all interrupt levels masked */
    movi    a1, _stack_top      /* 16-byte aligned by the linker script */
    movi    a2, _bss_start      /* both multiples of 4 */
    movi    a3, _bss_end
    movi    a4, 0
1:  bgeu    a2, a3, 2f
    s32i    a4, a2, 0
    addi    a2, a2, 4
    j       1b
2:  movi    a0, chip_main
    callx0  a0
3:  j       3b                  /* chip_main does not return; if it did, stop here */
    .size stub_entry, . - stub_entry
