/* Entry on the ESP32-C3: interrupts off (mstatus.MIE), our own stack; nothing here returns to
 * the ROM loader that started us. */
    .section .text.entry, "ax"
    .align 2
    .global app_entry
    .type app_entry, @function
app_entry:
    csrci   mstatus, 8
    la      sp, _stack_top
    call    app_main
1:  j       1b
    .size app_entry, . - app_entry
