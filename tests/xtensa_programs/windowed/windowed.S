/* Windowed calls as the ESP32 stub makes them: call0 code reaches windowed functions through
 * a thunk (CALLX8, arguments from a10, result back in a10, a12..a15 saved), and the windowed
 * functions call themselves with CALL4, CALL8 and CALL12 deep enough to overflow the register
 * file, so the window overflow and underflow handlers at our own vector base spill and reload
 * frames. The lx106 assembler knows none of the windowed instructions: they are emitted as
 * bytes by the macros of encodings.inc, from the encodings of the instruction set.
 *
 * Memory: code from 0x40000800, vectors at 0x40000400 (VECBASE), results at 0x3FFE0000
 * (256 words), handler counters at 0x3FFE0800, stack from 0x40000000 down. */

    .set RESULTS, 0x3FFE0000
    .set COUNTERS, 0x3FFE0800

    .include "encodings.inc"

/* Counts a handler run in COUNTERS[index]; uses a0 and a2, which the handler has free. */
    .macro COUNT index
    l32r    a0, .Lcounters
    l32i    a2, a0, (\index) * 4
    addi    a2, a2, 1
    s32i    a2, a0, (\index) * 4
    .endm

/* ---------------------------------------------------------------------------------------- */
    .section .vectors, "ax"
    .begin no-transform
.Lcounters:
    .word   COUNTERS
    .align  16
    .global vectors
vectors:
    /* Frame spills: a frame's a0..a3 go below its callee's SP (a5/a9/a13 here), its a4..a11
     * to the top of its own frame, below its caller's SP (read back from the caller's
     * spilled a1, 12 bytes below this frame's SP). */
    .org    vectors + 0x000          /* WindowOverflow4 */
    S32E_   0, 5, -16
    S32E_   1, 5, -12
    S32E_   2, 5, -8
    S32E_   3, 5, -4
    COUNT   0
    RFWO_
    .org    vectors + 0x040          /* WindowUnderflow4 */
    COUNT   1
    L32E_   0, 5, -16
    L32E_   1, 5, -12
    L32E_   2, 5, -8
    L32E_   3, 5, -4
    RFWU_
    .org    vectors + 0x080          /* WindowOverflow8 */
    S32E_   0, 9, -16
    L32E_   0, 1, -12
    S32E_   1, 9, -12
    S32E_   2, 9, -8
    S32E_   3, 9, -4
    S32E_   4, 0, -32
    S32E_   5, 0, -28
    S32E_   6, 0, -24
    S32E_   7, 0, -20
    COUNT   2
    RFWO_
    .org    vectors + 0x0C0          /* WindowUnderflow8 */
    COUNT   3
    L32E_   1, 9, -12
    L32E_   0, 9, -16
    L32E_   7, 1, -12
    L32E_   2, 9, -8
    L32E_   4, 7, -32
    L32E_   3, 9, -4
    L32E_   5, 7, -28
    L32E_   6, 7, -24
    L32E_   7, 7, -20
    RFWU_
    .org    vectors + 0x100          /* WindowOverflow12 */
    S32E_   0, 13, -16
    L32E_   0, 1, -12
    S32E_   1, 13, -12
    S32E_   2, 13, -8
    S32E_   3, 13, -4
    S32E_   4, 0, -48
    S32E_   5, 0, -44
    S32E_   6, 0, -40
    S32E_   7, 0, -36
    S32E_   8, 0, -32
    S32E_   9, 0, -28
    S32E_   10, 0, -24
    S32E_   11, 0, -20
    COUNT   4
    RFWO_
    .org    vectors + 0x140          /* WindowUnderflow12 */
    COUNT   5
    L32E_   1, 13, -12
    L32E_   0, 13, -16
    L32E_   11, 1, -12
    L32E_   2, 13, -8
    L32E_   4, 11, -48
    L32E_   8, 11, -32
    L32E_   3, 13, -4
    L32E_   5, 11, -44
    L32E_   6, 11, -40
    L32E_   7, 11, -36
    L32E_   9, 11, -28
    L32E_   10, 11, -24
    L32E_   11, 11, -20
    RFWU_
    /* Anything else is a failure: stop where the test sees it. */
    .org    vectors + 0x180
    j       failed
    .org    vectors + 0x300          /* KernelException */
    j       failed
    .org    vectors + 0x340          /* UserException */
    j       failed
    .org    vectors + 0x3C0          /* DoubleException */
    j       failed
    .end no-transform

/* ---------------------------------------------------------------------------------------- */
    .section .text, "ax"
    .begin no-transform
    .align  4
.Lbase:
.Lresults:
    .word   RESULTS
.Lstack_top:
    .word   0x40000000
.Lvecbase:
    .word   vectors
.Lps_windowed:
    .word   0x0004000F               /* WOE, EXCM clear, interrupts masked */
.Lrec4:
    .word   rec4
.Lrec8:
    .word   rec8
.Lrec12:
    .word   rec12
.Lmixed:
    .word   mixed

    .global _start
_start:
    movi    a0, 0
    l32r    a1, .Lstack_top
    l32r    a2, .Lresults
    movi    a3, 512                  /* results and counters */
1:  s32i    a0, a2, 0
    addi    a2, a2, 4
    addi    a3, a3, -1
    bnez    a3, 1b
    l32r    a2, .Lvecbase
    wsr     a2, vecbase
    movi    a2, 0
    WSR_    2, 72                    /* WINDOWBASE = 0 */
    movi    a2, 1
    WSR_    2, 73                    /* WINDOWSTART = window 0 only */
    l32r    a2, .Lps_windowed
    wsr     a2, ps
    rsync
    call0   run_all
    .global done
done:
    j       done
    .global failed
failed:
    j       failed

/* call0: results[i] = f(n) for each case; a12..a15 must survive the windowed calls. */
    .align  4
run_all:
    addi    a1, a1, -32
    s32i    a0, a1, 0
    s32i    a12, a1, 4
    s32i    a13, a1, 8
    l32r    a13, .Lresults
    movi    a12, 0x7AB               /* a callee-saved value the thunk must keep */

    l32r    a3, .Lrec8
    movi    a2, 3
    call0   call_windowed
    s32i    a2, a13, 0
    l32r    a3, .Lrec8
    movi    a2, 20
    call0   call_windowed
    s32i    a2, a13, 4
    l32r    a3, .Lrec4
    movi    a2, 30
    call0   call_windowed
    s32i    a2, a13, 8
    l32r    a3, .Lrec12
    movi    a2, 10
    call0   call_windowed
    s32i    a2, a13, 12
    l32r    a3, .Lmixed
    movi    a2, 33
    call0   call_windowed
    s32i    a2, a13, 16
    /* rec8 at every depth from 0 to 23: the overflow point moves through the frames. */
    movi    a2, 0
    s32i    a2, a1, 12
2:  l32r    a3, .Lrec8
    call0   call_windowed
    l32i    a3, a1, 12
    addx4   a4, a3, a13
    s32i    a2, a4, 20
    addi    a3, a3, 1
    s32i    a3, a1, 12
    mov     a2, a3
    movi    a4, 24
    blt     a3, a4, 2b
    s32i    a12, a13, 116            /* still 0x7AB? */
    l32i    a0, a1, 0
    l32i    a12, a1, 4
    l32i    a13, a1, 8
    addi    a1, a1, 32
    ret

/* The thunk: call0 in, windowed out. a2 = argument, a3 = windowed function; returns a2.
 * Its own window (window 0) may be spilled like any CALL8 frame: the handlers then want the
 * "caller's SP" 12 bytes below this SP, and write a4..a7 at 32..16 bytes below it, so point
 * it at this frame's own spare 16 bytes. */
    .align  4
call_windowed:
    addi    a1, a1, -64
    s32i    a0, a1, 32
    s32i    a12, a1, 36
    s32i    a13, a1, 40
    s32i    a14, a1, 44
    s32i    a15, a1, 48
    addi    a4, a1, 48
    addi    a5, a1, -16
    s32i    a4, a5, 4
    mov     a10, a2
    CALLX_  2, 3
    mov     a2, a10
    l32i    a0, a1, 32
    l32i    a12, a1, 36
    l32i    a13, a1, 40
    l32i    a14, a1, 44
    l32i    a15, a1, 48
    addi    a1, a1, 64
    ret

/* rec8(n): n == 0 ? 7 : mix8(rec8(n - 1)), keeping a3..a7 live across the CALL8. */
    .align  4
    .global rec8
rec8:
    ENTRY_  1, 32
    beqz    a2, 1f
    addx2   a3, a2, a2
    addi    a3, a3, 1                /* 3n + 1 */
    movi    a4, 0x5A
    xor     a4, a4, a2               /* n ^ 0x5A */
    slli    a5, a2, 4                /* n << 4 */
    add     a6, a3, a5
    xor     a7, a4, a6
    addi    a10, a2, -1
    CALL_   2, rec8
    ssai    31
    src     a10, a10, a10            /* rotate left by 1 */
    add     a10, a10, a3
    xor     a10, a10, a4
    add     a10, a10, a5
    xor     a10, a10, a6
    add     a10, a10, a7
    mov     a2, a10
    RETW_N
1:  movi    a2, 7
    RETW_N

/* rec4(n): n == 0 ? 3 : (rotl(rec4(n - 1), 1) + 33n + 11) ^ n, with a2, a3 live. */
    .align  4
    .global rec4
rec4:
    ENTRY_  1, 16
    beqz    a2, 1f
    slli    a3, a2, 5
    add     a3, a3, a2
    addi    a3, a3, 11
    addi    a6, a2, -1
    CALL_   1, rec4
    ssai    31
    src     a6, a6, a6
    add     a6, a6, a3
    xor     a2, a6, a2
    RETW_N
1:  movi    a2, 3
    RETW_N

/* rec12(n): n == 0 ? 12 : mix12(rec12(n - 1)), keeping a2..a11 live across the CALL12. */
    .align  4
    .global rec12
rec12:
    ENTRY_  1, 48
    beqz    a2, 1f
    addi    a3, a2, 1
    add     a4, a2, a2
    addx2   a5, a2, a2
    slli    a6, a2, 2
    addx4   a7, a2, a2
    slli    a8, a2, 3
    addx8   a9, a2, a2
    movi    a10, 0x33
    xor     a10, a10, a2
    addi    a11, a2, 127
    addi    a14, a2, -1
    CALL_   3, rec12
    ssai    31
    src     a14, a14, a14
    add     a14, a14, a3
    xor     a14, a14, a4
    add     a14, a14, a5
    xor     a14, a14, a6
    add     a14, a14, a7
    xor     a14, a14, a8
    add     a14, a14, a9
    xor     a14, a14, a10
    add     a14, a14, a11
    xor     a2, a14, a2
    RETW_N
1:  movi    a2, 12
    RETW_N

/* mixed(n): n == 0 ? 1 : (rotl(mixed(n - 1), 1) + 7n) ^ n, calling itself with CALL4 when
 * n % 4 == 0, CALL12 when n % 4 == 2 and CALL8 otherwise, so frames of every size meet. */
    .align  4
    .global mixed
mixed:
    ENTRY_  1, 48
    beqz    a2, 9f
    subx8   a3, a2, a2               /* 7n */
    extui   a4, a2, 0, 2
    beqz    a4, 1f
    bnei    a4, 2, 2f
    addi    a14, a2, -1
    CALL_   3, mixed
    mov     a4, a14
    j       3f
1:  addi    a6, a2, -1
    CALL_   1, mixed
    mov     a4, a6
    j       3f
2:  addi    a10, a2, -1
    CALL_   2, mixed
    mov     a4, a10
3:  ssai    31
    src     a4, a4, a4
    add     a4, a4, a3
    xor     a2, a4, a2
    RETW_N
9:  movi    a2, 1
    RETW_N
    .end no-transform
