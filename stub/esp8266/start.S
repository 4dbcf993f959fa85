/* Entry of the ESP8266 stub: all interrupt levels masked, then the shared start-up
 * (stub/firmware/start_xtensa.S). */
    .section .text.entry, "ax"
    .align 4
    .global stub_entry
    .type stub_entry, @function
stub_entry:
    rsil    a2, 15
    j       start_firmware
    .size stub_entry, . - stub_entry
