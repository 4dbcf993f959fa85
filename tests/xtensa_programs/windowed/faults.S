/* Windowed-register faults and state on the ESP32 core, against QEMU's de212: MOVSP with no
 * live caller window below (Alloca), RETW whose a0 carries no window increment and ENTRY
 * naming a register above a3 (IllegalInstruction), ROTW renaming the registers, and
 * WINDOWBASE/WINDOWSTART two calls deep. Exceptions are logged (cause, EPC1, WINDOWBASE,
 * WINDOWSTART, PS) from 0x3FFE0000 and resume at an address the code named; values go
 * from 0x3FFE0200. Layout as lx6/lx6.ld: VECBASE 0x40000400, code from 0x40000800. */

    .set LOG, 0x3FFE0000
    .set VALUES, 0x3FFE0200
    .set VARS, 0x3FFE8000            /* +0 resume address, +4 log cursor, +8 value cursor */

    .include "encodings.inc"

/* Windowed calls overwrite the call0 caller's a8..a15: the cursors live in memory. */
    .macro PUT reg
    movi    a15, VARS
    l32i    a13, a15, 8
    s32i    \reg, a13, 0
    addi    a13, a13, 4
    s32i    a13, a15, 8
    .endm
    .macro RESUME_AT scratch, base, label
    movi    \base, VARS
    movi    \scratch, \label
    s32i    \scratch, \base, 0
    .endm

/* ---------------------------------------------------------------------------------------- */
    .section .vectors, "ax"
    .begin no-transform
vectors:
    .org    vectors + 0x000
    j       failed                   /* no window overflow or underflow is expected */
    .org    vectors + 0x040
    j       failed
    .org    vectors + 0x080
    j       failed
    .org    vectors + 0x0C0
    j       failed
    .org    vectors + 0x100
    j       failed
    .org    vectors + 0x140
    j       failed
    .org    vectors + 0x300          /* kernel */
    j       exception_handler
    .org    vectors + 0x340          /* user */
    j       exception_handler
    .org    vectors + 0x3C0          /* double */
    j       failed
    .end no-transform

/* ---------------------------------------------------------------------------------------- */
    .section .text, "ax"
    .literal_position

    .align  4
exception_handler:                  /* a2..a4 of the faulting window are free */
    movi    a2, VARS
    l32i    a3, a2, 4
    rsr     a4, exccause
    s32i    a4, a3, 0
    rsr     a4, epc1
    s32i    a4, a3, 4
    RSR_    4, 72
    s32i    a4, a3, 8
    RSR_    4, 73
    s32i    a4, a3, 12
    rsr     a4, ps
    s32i    a4, a3, 16
    addi    a3, a3, 20
    s32i    a3, a2, 4
    l32i    a4, a2, 0
    wsr     a4, epc1
    rfe

/* MOVSP with only its own window live: Alloca; then with the caller's live: a move. */
    .align  4
movsp_twice:
    ENTRY_  1, 32
    movi    a6, 4                    /* WINDOWSTART: window 2 (this one) only */
    WSR_    6, 73
    rsync
    RESUME_AT a5, a7, 1f
    MOVSP_  3, 1
1:  movi    a6, 5                    /* windows 0 and 2 again */
    WSR_    6, 73
    rsync
    movi    a3, 0
    MOVSP_  3, 1
    sub     a2, a3, a1               /* 0 when the move happened */
    addi    a2, a2, 40
    RETW_N

/* RETW with the increment bits of a0 cleared: IllegalInstruction; then a proper return. */
    .align  4
bad_return:
    ENTRY_  1, 32
    mov     a6, a0
    slli    a0, a0, 2
    srli    a0, a0, 2
    RESUME_AT a5, a7, 1f
    RETW_N
1:  mov     a0, a6
    movi    a2, 77
    RETW_N

/* ENTRY naming a5: IllegalInstruction before anything moves. */
    .align  4
bad_entry:
    ENTRY_  5, 32
    j       failed

/* Two calls deep: WINDOWBASE and WINDOWSTART as the callee sees them. */
    .align  4
outer:
    ENTRY_  1, 32
    movi    a9, inner
    CALLX_  2, 9
    mov     a2, a10
    RETW_N

    .align  4
inner:
    ENTRY_  1, 32
    RSR_    2, 72
    RSR_    3, 73
    slli    a2, a2, 16
    or      a2, a2, a3
    RETW_N

    .align  4
    .global _start
_start:
    movi    a2, LOG
    movi    a3, 256
1:  movi    a4, 0
    s32i    a4, a2, 0
    addi    a2, a2, 4
    addi    a3, a3, -1
    bnez    a3, 1b
    movi    a15, VARS
    movi    a2, LOG
    s32i    a2, a15, 4
    movi    a2, VALUES
    s32i    a2, a15, 8
    movi    a1, 0x40000000
    movi    a2, vectors
    wsr     a2, vecbase
    movi    a2, 0
    WSR_    2, 72
    movi    a2, 1
    WSR_    2, 73
    movi    a2, 0x00040020           /* WOE, user vector mode, EXCM clear */
    wsr     a2, ps
    rsync

    movi    a2, movsp_twice
    CALLX_  2, 2
    PUT     a10
    movi    a2, bad_return
    CALLX_  2, 2
    PUT     a10
    RESUME_AT a3, a4, 1f
    movi    a2, bad_entry
    CALLX_  2, 2
1:  movi    a2, outer
    CALLX_  2, 2
    PUT     a10

    /* ROTW 1: the registers renamed by four; read WINDOWBASE there, then rotate back. */
    movi    a4, 0x1234
    movi    a8, 0x5678
    ROTW_   1
    add     a3, a0, a4               /* old a7 = old a4 + old a8 */
    RSR_    2, 72                    /* old a6 = WINDOWBASE */
    ROTW_   -1
    PUT     a7
    PUT     a6
    RSR_    6, 72
    PUT     a6

    .global done
done:
    j       done
    .global failed
failed:
    j       failed
