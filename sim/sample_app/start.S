/* Entry: interrupts masked and call0 code with plain registers (PS = INTLEVEL 15, no window
 * overflow checks: nothing here returns to the code that started us), our own stack. */
    .section .text.entry, "ax"
    .literal_position
    .align 4
    .global app_entry
    .type app_entry, @function
app_entry:
    movi    a2, 0x0F
    wsr.ps  a2
    rsync
    movi    a1, _stack_top
    movi    a0, app_main
    callx0  a0
1:  j       1b
    .size app_entry, . - app_entry
