/* Start-up of a test program on the lx106: clear the result area and .bss, set the stack,
 * call main, then stop in a tight loop at `done`, where the emulator and QEMU are read. */
    .section .text.start, "ax"
    .literal_position
    .literal .Lresults, 0x3FFE0000
    .literal .Lresults_end, 0x3FFE0400
    .literal .Lbss_start, __bss_start
    .literal .Lbss_end, __bss_end
    .literal .Lstack_top, __stack_top
    .literal .Lmain, main

    .align 4
    .global _start
    .type _start, @function
_start:
    movi    a0, 0
    l32r    a2, .Lresults
    l32r    a3, .Lresults_end
1:  s32i    a0, a2, 0
    addi    a2, a2, 4
    bltu    a2, a3, 1b
    l32r    a2, .Lbss_start
    l32r    a3, .Lbss_end
    bgeu    a2, a3, 3f
2:  s32i    a0, a2, 0
    addi    a2, a2, 4
    bltu    a2, a3, 2b
3:  l32r    a1, .Lstack_top
    l32r    a4, .Lmain
    callx0  a4
    .global done
    .type done, @function
done:
    j       done
    .size _start, . - _start
