/* rom_call(fn, a, b, c, d, e, f): call a windowed ROM function from call0 code.
 *
 * The stub runs as call0 code in one register window (start.S made it the only live one).
 * CALLX8 hands the callee our a8..a15 as its a0..a7: arguments go to a10..a15, the return
 * address lands in a8, the callee's ENTRY takes its stack pointer from our a1, and the result
 * comes back in a10. Since a12..a15 are callee-saved under call0, they are kept in this frame.
 *
 * If the callee's call chain overflows the register file, the ROM's overflow handler spills
 * our window like a CALL8 frame: a0..a3 go just below the callee's stack pointer (memory the
 * callee allocated), and a4..a7 go to [X - 32, X - 16) where X is read from [sp - 12], the
 * place an older spill would have left our caller's stack pointer. No older frame is live, so
 * we store X there ourselves, pointing such that [X - 48, X - 16) is scratch in this frame
 * (48 bytes: room for a CALL12-sized spill too). The underflow handler reads the same places.
 *
 * Frame (64 bytes, sp stays 16-byte aligned):
 *   sp +  0 .. +32   spill scratch for a4..a11 ([X - 48, X - 16) with X = sp + 48)
 *   sp + 32 .. +48   a12, a13, a14, a15
 *   sp + 48          a0
 *   sp + 64          sixth argument, on the caller's stack
 *
 * The lx106 assembler does not know CALLX8, so it is emitted as bytes: CALLX8 as is the word
 * 0x0000E0 | (s << 8), i.e. the bytes E0 0s 00; here s = 8, bytes E0 08 00. */
    .text
    .literal_position
    .align 4
    .global rom_call
    .type rom_call, @function
rom_call:
    addi    a1, a1, -64
    s32i    a0, a1, 48
    s32i    a12, a1, 32
    s32i    a13, a1, 36
    s32i    a14, a1, 40
    s32i    a15, a1, 44
    l32i    a15, a1, 64         /* sixth argument */
    mov     a10, a3
    mov     a11, a4
    mov     a12, a5
    mov     a13, a6
    mov     a14, a7
    mov     a8, a2              /* target; CALLX8 reads it before writing the return address */
    addi    a9, a1, 48          /* X */
    addi    a3, a1, -16
    s32i    a9, a3, 4           /* [sp - 12] = X */
    .global rom_call_windowed
rom_call_windowed:
    .byte   0xE0, 0x08, 0x00    /* callx8 a8 */
    .global rom_call_windowed_end
rom_call_windowed_end:
    mov     a2, a10
    l32i    a12, a1, 32
    l32i    a13, a1, 36
    l32i    a14, a1, 40
    l32i    a15, a1, 44
    l32i    a0, a1, 48
    addi    a1, a1, 64
    ret
    .size rom_call, . - rom_call
