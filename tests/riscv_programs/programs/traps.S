# One instruction for every trap a stub or a crashing program meets; the handler in
# firmware/start.S logs mcause, mepc and mtval of each.
  .text
  .globl compute
compute:
  .word 0xffffffff          # illegal instruction
  .hword 0x0000             # the all-zero compressed word is illegal too
  ebreak
  c.ebreak
  ecall
  li t0, 0x00200000         # nothing mapped there
  lw t1, 4(t0)              # load access fault
  sb t1, 7(t0)              # store access fault
  mv t2, ra
  jalr ra, 0(t0)            # instruction access fault: the handler returns to ra
  mv ra, t2
  csrr t1, 0x7c0            # a CSR the core lacks
  csrw mhartid, t1          # a read-only CSR
  li t1, 1
  csrs cycle, t1            # a read-only counter: rs1 is not x0, so it writes
  li t1, 0
  csrs cycle, zero          # reading it is fine
  ret
