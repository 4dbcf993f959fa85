# CSR access: the read-modify-write forms, what writes are kept, the counters moving on.
  .text
  .globl compute
compute:
  li t0, 0x12345678
  csrrw t1, mscratch, t0
  csrrs t1, mscratch, zero
  sw t1, 0(a0)
  li t0, 0xF0F0
  csrrc t1, mscratch, t0
  csrrs t2, mscratch, zero
  sw t1, 4(a0)
  sw t2, 8(a0)
  csrrsi t1, mscratch, 15
  csrrci t2, mscratch, 3
  sw t1, 12(a0)
  sw t2, 16(a0)
  csrrwi t1, mscratch, 21
  csrr t2, mscratch
  sw t1, 20(a0)
  sw t2, 24(a0)
  # mepc keeps bit 1 (compressed instructions sit on 2-byte boundaries; that it drops bit 0
  # is a unit test, QEMU 7.2 keeps it); mtval and mcause keep what is written; mtvec keeps
  # the direct and vectored modes and ignores a reserved one.
  li t0, 0x80000006
  csrw mepc, t0
  csrr t1, mepc
  sw t1, 28(a0)
  csrw mtval, t0
  csrr t1, mtval
  sw t1, 32(a0)
  li t0, 5
  csrw mcause, t0
  csrr t1, mcause
  sw t1, 36(a0)
  csrr t3, mtvec
  la t0, trap_entry
  ori t1, t0, 1
  csrw mtvec, t1
  csrr t2, mtvec
  sub t2, t2, t0
  sw t2, 40(a0)
  ori t1, t0, 2
  csrw mtvec, t1
  csrr t2, mtvec
  sub t2, t2, t0
  sw t2, 44(a0)
  csrw mtvec, t3
  # mstatus: MIE and MPIE.
  csrsi mstatus, 8
  csrr t1, mstatus
  andi t1, t1, 0x88
  sw t1, 48(a0)
  csrci mstatus, 8
  csrr t1, mstatus
  andi t1, t1, 0x88
  sw t1, 52(a0)
  csrr t1, misa
  sw t1, 56(a0)
  csrr t1, mhartid
  sw t1, 60(a0)
  # The counters only move forward, and the user aliases read the machine counters.
  csrr t1, mcycle
  csrr t2, minstret
  nop
  nop
  csrr t3, cycle
  csrr t4, instret
  sltu t5, t1, t3
  sw t5, 64(a0)
  sltu t5, t2, t4
  sw t5, 68(a0)
  csrr t1, mcycleh
  csrr t2, cycleh
  sub t5, t2, t1
  sw t5, 72(a0)
  csrr t1, minstreth
  csrr t2, instreth
  sub t5, t2, t1
  sw t5, 76(a0)
  li t1, 0
  li t2, 0
  li t3, 0
  li t4, 0
  ret
