/* The start-up the Xtensa chips (ESP8266, ESP32) finish with: the chip's stub_entry jumps here
 * once interrupts are masked (and, on the ESP32, its register window is set up). The ROM
 * loader leaves RAM as it was outside what it downloaded and hands over its own stack: take
 * ours, zero .bss and run firmware_main, which never returns. start_riscv.S is the same for
 * the RISC-V chips. */
    .text
    .literal_position
    .align 4
    .global start_firmware
    .type start_firmware, @function
start_firmware:
    movi    a1, _stack_top      /* 16-byte aligned by the linker script */
    movi    a2, _bss_start      /* both multiples of 4 */
    movi    a3, _bss_end
    movi    a4, 0
1:  bgeu    a2, a3, 2f
    s32i    a4, a2, 0
    addi    a2, a2, 4
    j       1b
2:  movi    a0, firmware_main
    callx0  a0
3:  j       3b                  /* firmware_main does not return; if it did, stop here */
    .size start_firmware, . - start_firmware
