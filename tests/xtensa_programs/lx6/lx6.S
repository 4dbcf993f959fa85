/* The LX6 options the ESP32's ROM code may use and the lx106 lacks: 32-bit divide and
 * remainder (with the divide-by-zero exception), MIN/MAX, SEXT, CLAMPS and zero-overhead
 * loops. Run on the emulated ESP32 core and on QEMU's de212 (which has the same options) and
 * compared word for word. The lx106 assembler knows none of these: the macros emit their
 * encodings. Results from 0x3FFE0000; exception records (cause, EPC) from 0x3FFE0300. */

    .set VALUES, 0x3FFE0000
    .set LOG, 0x3FFE0300
    .set VARS, 0x3FFE8000            /* +0 resume address, +4 log cursor */

/* RRR-format instruction: ar = op(as, at) */
    .macro RRR op1, op2, r, s, t
    .byte   ((\t) << 4), (((\r) << 4) | (\s)), (((\op2) << 4) | (\op1))
    .endm
    .macro QUOU r, s, t
    RRR     2, 0xC, \r, \s, \t
    .endm
    .macro QUOS r, s, t
    RRR     2, 0xD, \r, \s, \t
    .endm
    .macro REMU r, s, t
    RRR     2, 0xE, \r, \s, \t
    .endm
    .macro REMS r, s, t
    RRR     2, 0xF, \r, \s, \t
    .endm
    .macro MIN_ r, s, t
    RRR     3, 4, \r, \s, \t
    .endm
    .macro MAX_ r, s, t
    RRR     3, 5, \r, \s, \t
    .endm
    .macro MINU r, s, t
    RRR     3, 6, \r, \s, \t
    .endm
    .macro MAXU r, s, t
    RRR     3, 7, \r, \s, \t
    .endm
/* sext / clamps ar, as, bit (7..22) */
    .macro SEXT_ r, s, bit
    RRR     3, 2, \r, \s, ((\bit) - 7)
    .endm
    .macro CLAMPS_ r, s, bit
    RRR     3, 3, \r, \s, ((\bit) - 7)
    .endm
/* loop / loopnez / loopgtz as, end: the body runs up to `end` (exclusive) */
    .macro LOOPX kind, s, end
    .byte   0x76, (((\kind) << 4) | (\s)), ((\end) - . - 2)
    .endm
/* rsr at, LBEG/LEND/LCOUNT */
    .macro RSR_ t, sr
    .byte   ((\t) << 4), (\sr), 0x03
    .endm
    .macro PUT reg
    s32i    \reg, a13, 0
    addi    a13, a13, 4
    .endm

/* ---------------------------------------------------------------------------------------- */
    .section .vectors, "ax"
    .begin no-transform
vectors:
    .org    vectors + 0x300          /* kernel */
    j       exception_handler
    .org    vectors + 0x340          /* user */
    j       exception_handler
    .org    vectors + 0x3C0          /* double: not expected */
    j       failed
    .end no-transform

/* ---------------------------------------------------------------------------------------- */
    .section .text, "ax"
    .literal_position

    .align  4
exception_handler:                  /* uses a2..a4: the test code keeps nothing there */
    movi    a2, VARS
    l32i    a3, a2, 4
    rsr     a4, exccause
    s32i    a4, a3, 0
    rsr     a4, epc1
    s32i    a4, a3, 4
    addi    a3, a3, 8
    s32i    a3, a2, 4
    l32i    a4, a2, 0
    wsr     a4, epc1
    rfe

    .align  4
pairs:                               /* dividend, divisor */
    .word   7, 2
    .word   -7, 2
    .word   7, -2
    .word   -7, -2
    .word   0x80000000, -1
    .word   0x80000000, 1
    .word   0xFFFFFFFF, 0xFFFFFFFF
    .word   0xFFFFFFFF, 3
    .word   0x12345678, 0x1000
    .word   0, 5
    .word   100, 0x7FFFFFFF
    .word   0x7FFFFFFF, 0x80000000
    .set PAIRS, (. - pairs) / 8

    .align  4
    .global _start
_start:
    movi    a2, VALUES
    movi    a3, 256
1:  movi    a4, 0
    s32i    a4, a2, 0
    addi    a2, a2, 4
    addi    a3, a3, -1
    bnez    a3, 1b
    movi    a15, VARS
    movi    a2, LOG
    s32i    a2, a15, 4
    movi    a13, VALUES
    movi    a2, vectors
    wsr     a2, vecbase
    movi    a2, 0x20
    wsr     a2, ps
    rsync

    /* Divide, remainder, minimum and maximum over the pairs. */
    movi    a10, pairs
    movi    a11, PAIRS
2:  l32i    a6, a10, 0
    l32i    a7, a10, 4
    QUOU    8, 6, 7
    PUT     a8
    QUOS    8, 6, 7
    PUT     a8
    REMU    8, 6, 7
    PUT     a8
    REMS    8, 6, 7
    PUT     a8
    MIN_    8, 6, 7
    PUT     a8
    MAX_    8, 6, 7
    PUT     a8
    MINU    8, 6, 7
    PUT     a8
    MAXU    8, 6, 7
    PUT     a8
    addi    a10, a10, 8
    addi    a11, a11, -1
    bnez    a11, 2b

    /* Division by zero: IntegerDivideByZero at the instruction, nothing written. */
    movi    a6, 1234
    movi    a7, 0
    movi    a8, 0x5A5A
    movi    a14, 3f
    s32i    a14, a15, 0
    QUOU    8, 6, 7
3:  movi    a14, 3f
    s32i    a14, a15, 0
    REMS    8, 6, 7
3:  PUT     a8

    /* Sign extension and clamping at bits 7, 15 and 22. */
    movi    a6, 0x000000FF
    movi    a7, 0x00007F80
    movi    a9, 0x00400000
    SEXT_   8, 6, 7
    PUT     a8
    SEXT_   8, 7, 15
    PUT     a8
    SEXT_   8, 9, 22
    PUT     a8
    CLAMPS_ 8, 6, 7
    PUT     a8
    CLAMPS_ 8, 7, 15
    PUT     a8
    CLAMPS_ 8, 9, 22
    PUT     a8
    movi    a6, -1000
    CLAMPS_ 8, 6, 7
    PUT     a8
    SEXT_   8, 6, 7
    PUT     a8

    /* Zero-overhead loops: five rounds, a skipped LOOPNEZ and LOOPGTZ, then the registers.
     * Fixed instruction sizes, so the loop ends computed from labels hold. */
    .begin no-transform
    movi    a6, 5
    movi    a7, 0
    movi    a8, 0
    LOOPX   8, 6, 4f
    addi    a7, a7, 3
    add     a8, a8, a7
4:  PUT     a7
    PUT     a8
    movi    a6, 0
    movi    a7, 0
    LOOPX   9, 6, 4f
    addi    a7, a7, 1
4:  PUT     a7
    movi    a6, -3
    LOOPX   10, 6, 4f
    addi    a7, a7, 1
4:  PUT     a7
    movi    a6, 1
    LOOPX   8, 6, 4f
    addi    a7, a7, 100
4:  PUT     a7
    RSR_    7, 2                     /* LCOUNT */
    PUT     a7
    RSR_    7, 0                     /* LBEG */
    PUT     a7
    RSR_    7, 1                     /* LEND */
    PUT     a7
    .end no-transform

    .global done
done:
    j       done
    .global failed
failed:
    j       failed
