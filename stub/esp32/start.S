/* Entry of the ESP32 stub (call0 code on the windowed LX6 core).
 *
 * The ROM loader arrives here with older register windows still live. Until WINDOWSTART is
 * rewritten only a0..a3 are used: naming a4..a15 while a live window sits right above ours
 * would raise a window overflow that spills the loader's frames. Then our window becomes the
 * only live one (WINDOWSTART = 1 << WINDOWBASE), so no overflow ever spills the loader's
 * frames into memory the stub uses. The lx106 assembler lacks these special registers, so
 * RSR/WSR are emitted as bytes (word = op2 op1 sr t op0; RSR 0x03 sr t 0, WSR 0x13 sr t 0,
 * WINDOWBASE sr 72 = 0x48, WINDOWSTART sr 73 = 0x49), little-endian:
 *   rsr.windowbase a2   = 0x034820 -> 20 48 03
 *   wsr.windowstart a3  = 0x134930 -> 30 49 13
 * Then: interrupts masked with RSIL (which only touches INTLEVEL); PS.WOE set and PS.EXCM
 * clear, as calls into the windowed ROM need (PS is written only if they are not so already,
 * and never with WOE clear); then the shared start-up: our own stack, .bss zeroed,
 * firmware_main. */
    .section .text.entry, "ax"
    .literal_position
    .align 4
    .global stub_entry
    .type stub_entry, @function
stub_entry:
window_setup_windowed:          /* raw window-register instructions from here ... */
    .byte   0x20, 0x48, 0x03    /* rsr.windowbase a2 */
    movi    a3, 1
    ssl     a2                  /* SAR = 32 - WINDOWBASE */
    sll     a3, a3              /* a3 = 1 << WINDOWBASE */
    .byte   0x30, 0x49, 0x13    /* wsr.windowstart a3 */
window_setup_windowed_end:      /* ... to here (the firmware check allows them only there) */
    rsync
    rsil    a2, 15
    rsr.ps  a2
    movi    a3, 0x40010         /* WOE (bit 18) | EXCM (bit 4) */
    and     a3, a2, a3
    movi    a0, 0x40000
    beq     a3, a0, 1f
    or      a2, a2, a0          /* WOE on */
    movi    a3, ~0x10
    and     a2, a2, a3          /* EXCM off */
    wsr.ps  a2
    rsync
1:  j       start_firmware      /* our stack, .bss zeroed, firmware_main (stub/firmware/start_xtensa.S) */
    .size stub_entry, . - stub_entry
