/* Entry of the ESP32-C3 stub. The ROM loader calls it with its own stack and a return address
 * into the ROM, machine interrupts perhaps on (UNCONFIRMED, docs/hardware-facts.md UC1: a
 * first board shows it by greeting at all); the stub never returns. Machine interrupts off first (mstatus.MIE, bit 3), so
 * no ROM handler takes bytes from the UART, then the shared start-up
 * (stub/firmware/start_riscv.S): our own stack, .bss zeroed, firmware_main. */
    .section .text.entry, "ax"
    .align 2
    .global stub_entry
    .type stub_entry, @function
stub_entry:
    csrci   mstatus, 8
    j       start_firmware
    .size stub_entry, . - stub_entry
