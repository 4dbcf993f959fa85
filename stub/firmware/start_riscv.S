/* The start-up the RISC-V chips (ESP32-C3) finish with, as start_xtensa.S is for the Xtensa
 * chips: the chip's stub_entry jumps here once interrupts are off. The ROM loader leaves RAM as
 * it was outside what it downloaded and hands over its own stack: take ours, zero .bss and run
 * firmware_main, which never returns. The firmware is linked without a global pointer (the
 * linker script defines no __global_pointer$), so gp is never used and not set. */
    .section .text.start_firmware, "ax"
    .align 2
    .global start_firmware
    .type start_firmware, @function
start_firmware:
    la      sp, _stack_top      /* 16-byte aligned by the linker script */
    la      a0, _bss_start      /* both multiples of 4 */
    la      a1, _bss_end
1:  bgeu    a0, a1, 2f
    sw      zero, 0(a0)
    addi    a0, a0, 4
    j       1b
2:  call    firmware_main
3:  j       3b                  /* firmware_main does not return; if it did, stop here */
    .size start_firmware, . - start_firmware
