# Misaligned loads and stores of every width, for a core configured to do them in hardware
# (the ESP32-C3 traps them instead; its unit tests check that).
  .text
  .globl compute
compute:
  la t0, buffer
  li t1, 0x89ABCDEF
  sw t1, 1(t0)
  sh t1, 7(t0)
  sw t1, 10(t0)
  lw t2, 1(t0)
  sw t2, 0(a0)
  lh t2, 3(t0)
  sw t2, 4(a0)
  lhu t2, 5(t0)
  sw t2, 8(a0)
  lw t2, 9(t0)
  sw t2, 12(a0)
  lw t2, 0(t0)
  sw t2, 16(a0)
  lw t2, 4(t0)
  sw t2, 20(a0)
  lw t2, 8(t0)
  sw t2, 24(a0)
  lw t2, 12(t0)
  sw t2, 28(a0)
  ret

  .data
  .align 2
buffer:
  .word 0, 0, 0, 0
