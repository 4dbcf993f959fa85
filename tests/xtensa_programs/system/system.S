/* The lx106's exceptions and its odd corners, run on the emulated core and on QEMU's lx106
 * and compared word for word: our own vectors at VECBASE 0x40100000 log every exception and
 * the software interrupt (vector, cause, EPC, EXCVADDR, PS) and resume at an address the
 * test code named; then shifts at the SAR edges, NSA/NSAU, 16-bit multiplies, bit branches
 * and absolute L32R (LITBASE). Results: the exception log from 0x3FFE0000, computed values from 0x3FFE0200.
 *
 * Handlers may change a2..a5; the test code keeps nothing there across an instruction that
 * faults. a13 is the cursor of the computed values, a15 the variables block. */

    .set LOG, 0x3FFE0000
    .set VALUES, 0x3FFE0200
    .set VARS, 0x3FFE8000            /* +0 resume address, +4 log cursor */
    .set DATA, 0x3FFE8100            /* aligned scratch for the access tests */
    .set LITERALS, 0x3FFEA000        /* LITBASE window: its words sit just below */

/* Names where the next faulting instruction resumes. */
    .macro RESUME_AT label
    movi    a14, \label
    s32i    a14, a15, 0
    .endm
    .macro PUT reg
    s32i    \reg, a13, 0
    addi    a13, a13, 4
    .endm

/* ---------------------------------------------------------------------------------------- */
    .section .vectors, "ax"
    .begin no-transform
vectors:
    .org    vectors + 0x10           /* level 2 = debug */
    wsr     a2, excsave2
    movi    a2, 2
    j       debug_handler
    .org    vectors + 0x30           /* kernel */
    wsr     a2, excsave1
    movi    a2, 3
    j       level1_handler
    .org    vectors + 0x50           /* user */
    wsr     a2, excsave1
    movi    a2, 5
    j       level1_handler
    .org    vectors + 0x70           /* double */
    wsr     a2, excsave1
    movi    a2, 7
    j       double_handler
    .end no-transform

/* ---------------------------------------------------------------------------------------- */
    .section .text, "ax"
    .literal_position

    .align  4
level1_handler:
    movi    a3, VARS
    l32i    a4, a3, 4
    s32i    a2, a4, 0
    rsr     a5, exccause
    s32i    a5, a4, 4
    rsr     a5, epc1
    s32i    a5, a4, 8
    rsr     a5, excvaddr
    s32i    a5, a4, 12
    rsr     a5, ps
    s32i    a5, a4, 16
    addi    a4, a4, 20
    s32i    a4, a3, 4
    movi    a5, 0x80                 /* the software interrupt, if that was it */
    wsr     a5, intclear
    l32i    a5, a3, 0
    wsr     a5, epc1
    rsr     a2, excsave1
    rfe

    .align  4
debug_handler:
    movi    a3, VARS
    l32i    a4, a3, 4
    s32i    a2, a4, 0
    rsr     a5, debugcause
    s32i    a5, a4, 4
    rsr     a5, epc2
    s32i    a5, a4, 8
    rsr     a5, eps2
    s32i    a5, a4, 12
    rsr     a5, ps
    s32i    a5, a4, 16
    addi    a4, a4, 20
    s32i    a4, a3, 4
    l32i    a5, a3, 0
    wsr     a5, epc2
    rsr     a2, excsave2
    rfi     2

    .align  4
double_handler:
    movi    a3, VARS
    l32i    a4, a3, 4
    s32i    a2, a4, 0
    rsr     a5, exccause
    s32i    a5, a4, 4
    rsr     a5, depc
    s32i    a5, a4, 8
    rsr     a5, epc1                 /* untouched by a double exception */
    s32i    a5, a4, 12
    rsr     a5, ps
    s32i    a5, a4, 16
    addi    a4, a4, 20
    s32i    a4, a3, 4
    l32i    a5, a3, 0
    wsr     a5, depc
    rsr     a2, excsave1
    rfde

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
    movi    a13, VALUES
    movi    a1, 0x40000000
    movi    a2, vectors
    wsr     a2, vecbase
    movi    a2, 0x20                 /* user vector mode, level 0, exceptions enabled */
    wsr     a2, ps
    rsync

    /* Illegal encodings, and every option the lx106 lacks. */
    RESUME_AT 1f
    .byte   0x00, 0x00, 0x00         /* ill */
1:  RESUME_AT 1f
    ill.n
1:  RESUME_AT 1f
    .byte   0x36, 0x41, 0x00         /* entry a1, 32 */
1:  RESUME_AT 1f
    .byte   0x1D, 0xF0               /* retw.n */
1:  RESUME_AT 1f
    .byte   0xE0, 0x03, 0x00         /* callx8 a3 */
1:  RESUME_AT 1f
    .byte   0x40, 0x53, 0xC2         /* quou a5, a3, a4 */
1:  RESUME_AT 1f
    .byte   0x40, 0x53, 0xA2         /* muluh a5, a3, a4 */
1:  RESUME_AT 1f
    .byte   0x00, 0x53, 0x23         /* sext a5, a3, 7 */
1:  RESUME_AT 1f
    .byte   0x76, 0x83, 0x05         /* loop a3, ... */
1:  RESUME_AT 1f
    .byte   0x60, 0x48, 0x03         /* rsr a6, windowbase */
1:  RESUME_AT 1f
    .byte   0x0E, 0x00, 0x00         /* op0 14: reserved */
1:  RESUME_AT 1f
    syscall
1:
    /* Misaligned accesses: every width and direction, EXCVADDR the address. */
    movi    a7, DATA
    movi    a6, 0x11223344
    s32i    a6, a7, 0
    s32i    a6, a7, 4
    addi    a8, a7, 2
    addi    a9, a7, 1
    addi    a10, a7, 3
    RESUME_AT 1f
    l32i    a6, a8, 0
1:  RESUME_AT 1f
    l32i.n  a6, a10, 0
1:  RESUME_AT 1f
    s32i    a6, a9, 0
1:  RESUME_AT 1f
    s32i.n  a6, a8, 0
1:  RESUME_AT 1f
    l16ui   a6, a9, 0
1:  RESUME_AT 1f
    l16si   a6, a10, 0
1:  RESUME_AT 1f
    s16i    a6, a9, 0
1:  l8ui    a6, a10, 0               /* bytes have no alignment */
    PUT     a6
    l16ui   a6, a8, 0                /* nor do halfwords at even addresses */
    PUT     a6

    /* Debug exceptions at level 2. */
    RESUME_AT 1f
    break   1, 15
1:  RESUME_AT 1f
    break.n 5
1:
    /* The kernel vector, with PS.UM clear. */
    movi    a6, 0x00
    wsr     a6, ps
    rsync
    RESUME_AT 1f
    syscall
1:  /* A double exception: an exception while PS.EXCM is set. */
    movi    a6, 0x30
    wsr     a6, ps
    rsync
    RESUME_AT 1f
    syscall
1:  movi    a6, 0x20
    wsr     a6, ps
    rsync

    /* Software interrupt 7: pending while PS.INTLEVEL masks it, taken once RSIL lowers the
     * level (Level1Interrupt, EPC1 the next instruction). */
    movi    a6, 0x80
    wsr     a6, intenable
    movi    a6, 0x21
    wsr     a6, ps
    rsync
    RESUME_AT 1f
    movi    a6, 0x80
    wsr     a6, intset
    rsync
    rsr     a7, interrupt
    PUT     a7
    rsil    a6, 0
    .global after_rsil
after_rsil:
    nop
    nop
1:  movi    a6, 0
    wsr     a6, intenable
    movi    a6, 0x20
    wsr     a6, ps
    rsync
    rsr     a7, interrupt
    PUT     a7

    /* Shifts at the SAR edges. */
    movi    a8, 0x89ABCDEF
    movi    a9, 0x12345678
    movi    a6, 0
    ssl     a6                       /* SAR = 32 */
    rsr     a7, sar
    PUT     a7
    sll     a7, a8
    PUT     a7
    src     a7, a9, a8
    PUT     a7
    /* SRL and SRA with SAR = 32 set by WSR: QEMU's lx106 gives the unshifted value when they
     * follow SSL 0 directly (no compiler pairs them so), so the set-up goes through WSR. */
    movi    a6, 32
    wsr     a6, sar
    rsync
    srl     a7, a8
    PUT     a7
    sra     a7, a8
    PUT     a7
    ssai    0
    sll     a7, a8
    PUT     a7
    src     a7, a9, a8
    PUT     a7
    ssai    31
    sra     a7, a8
    PUT     a7
    src     a7, a9, a8
    PUT     a7
    movi    a6, 3
    ssa8l   a6
    rsr     a7, sar
    PUT     a7
    ssa8b   a6
    rsr     a7, sar
    PUT     a7
    movi    a6, 0
    ssa8b   a6
    rsr     a7, sar
    PUT     a7
    movi    a6, 0x7F
    wsr     a6, sar                  /* six bits survive */
    rsr     a7, sar
    PUT     a7
    movi    a6, 7
    xsr     a6, sar
    PUT     a6
    rsr     a7, sar
    PUT     a7

    /* Count of leading sign / zero bits. */
    movi    a6, 0
    nsa     a7, a6
    PUT     a7
    nsau    a7, a6
    PUT     a7
    movi    a6, -1
    nsa     a7, a6
    PUT     a7
    nsau    a7, a6
    PUT     a7
    movi    a6, 0x80000000
    nsa     a7, a6
    PUT     a7
    movi    a6, 0x00010000
    nsa     a7, a6
    PUT     a7
    nsau    a7, a6
    PUT     a7

    /* 16-bit multiplies use the low halves only. */
    movi    a6, 0x7FFF8000
    movi    a8, 0xFFFF0003
    mul16s  a7, a6, a8
    PUT     a7
    mul16u  a7, a6, a8
    PUT     a7
    mull    a7, a6, a8
    PUT     a7
    movi    a6, 0x80000000
    abs     a7, a6
    PUT     a7
    neg     a7, a6
    PUT     a7
    movi    a6, 3
    movi    a8, 100
    subx4   a7, a6, a8
    PUT     a7
    addx8   a7, a6, a8
    PUT     a7
    extui   a7, a9, 16, 16
    PUT     a7
    extui   a7, a9, 31, 1
    PUT     a7

    /* Bit branches: one result bit per branch taken. */
    movi    a6, 0xF0F0
    movi    a8, 0x0030
    movi    a7, 0
    ball    a6, a8, 1f
    addi    a7, a7, 1
1:  bnall   a6, a8, 1f
    addi    a7, a7, 2
1:  bany    a6, a8, 1f
    addi    a7, a7, 4
1:  bnone   a6, a8, 1f
    addi    a7, a7, 8
1:  movi    a8, 4
    bbc     a6, a8, 1f
    addi    a7, a7, 16
1:  bbs     a6, a8, 1f
    addi    a7, a7, 32
1:  bbci    a6, 3, 1f
    addi    a7, a7, 64
1:  bbsi    a6, 15, 1f
    addi    a7, a7, 128
1:  bltui   a6, 32768, 1f
    addi    a7, a7, 256
1:  bgeui   a6, 65536, 1f
    addi    a7, a7, 512
1:  blti    a6, -1, 1f
    addi    a7, a7, 1024
1:  PUT     a7

    /* Absolute literals: with LITBASE enabled, L32R reads below LITBASE, not the PC. */
    movi    a6, LITERALS
    addi    a8, a6, -8
    movi    a7, 0xCAFEBABE
    s32i    a7, a8, 4
    movi    a7, 0x0BADF00D
    s32i    a7, a8, 0
    addi    a7, a6, 1
    wsr     a7, litbase
    isync
    .byte   0x61, 0xFF, 0xFF         /* l32r a6, LITBASE - 4 */
    .byte   0x71, 0xFE, 0xFF         /* l32r a7, LITBASE - 8 */
    movi    a8, 0
    wsr     a8, litbase
    isync
    PUT     a6
    PUT     a7

    .global done
done:
    j       done
