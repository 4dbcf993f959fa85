# Every RV32C instruction, written out, with its results stored.
  .option rvc
  .text
  .globl compute
compute:
  c.addi16sp sp, -64
  c.swsp ra, 60(sp)
  c.mv s0, a0               # results
  c.li a1, -17
  c.li a2, 31
  c.lui a3, 0xfffe1
  c.lui a4, 0x1f
  c.addi a1, 9
  c.addi4spn a5, sp, 20
  c.sw a1, 0(s0)
  c.sw a2, 4(s0)
  c.sw a3, 8(s0)
  c.sw a4, 12(s0)
  sub a5, a5, sp
  c.sw a5, 16(s0)
  c.mv s1, a3
  c.srli s1, 3
  c.sw s1, 20(s0)
  c.mv s1, a3
  c.srai s1, 5
  c.sw s1, 24(s0)
  c.slli a1, 31
  c.sw a1, 28(s0)
  c.mv a5, a2
  c.andi a5, -11
  c.sw a5, 32(s0)
  c.li a4, 12
  c.mv a5, a4
  c.sub a5, a2
  c.sw a5, 36(s0)
  c.mv a5, a4
  c.xor a5, a2
  c.sw a5, 40(s0)
  c.mv a5, a4
  c.or a5, a2
  c.sw a5, 44(s0)
  c.mv a5, a4
  c.and a5, a2
  c.sw a5, 48(s0)
  c.add a5, a4
  c.sw a5, 52(s0)
  c.swsp a2, 8(sp)
  c.lwsp a3, 8(sp)
  c.lw a4, 4(s0)
  c.add a3, a4
  c.sw a3, 56(s0)
  # Branches and jumps: count down a5 from 3 with c.bnez, c.beqz over a c.j.
  c.li a5, 3
  c.li a4, 0
1:
  c.addi a4, 5
  c.addi a5, -1
  c.bnez a5, 1b
  c.beqz a5, 2f
  c.li a4, 0
2:
  c.sw a4, 60(s0)
  c.j 3f
  c.li a4, 1
3:
  la a0, leaf
  c.jalr a0
  c.sw a0, 64(s0)
  c.jal leaf
  c.sw a0, 68(s0)
  c.nop
  c.lwsp ra, 60(sp)
  c.addi16sp sp, 64
  c.jr ra

leaf:
  c.li a0, 27
  c.jr ra
