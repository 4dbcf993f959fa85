# Start-up and trap handler of every test program: a stack, a handler in mtvec, then
# compute(results) and the stop point `done`. The handler logs mcause, mepc and mtval (12
# bytes a trap) and resumes after the faulting instruction; after an instruction access
# fault, at the return address of the jump that caused it.
  .section .text.start, "ax"
  .globl _start
_start:
  la sp, stack_top
  la t0, trap_entry
  csrw mtvec, t0
  la a0, results
  call compute
  .globl done
done:
  j done

  .text
  .align 2
  .globl trap_entry
trap_entry:
  csrw mscratch, t0
  la t0, trap_save
  sw t1, 0(t0)
  sw t2, 4(t0)
  lw t1, 8(t0)
  la t2, trap_log
  add t2, t2, t1
  addi t1, t1, 12
  sw t1, 8(t0)
  csrr t1, mcause
  sw t1, 0(t2)
  csrr t1, mepc
  sw t1, 4(t2)
  csrr t1, mtval
  sw t1, 8(t2)
  csrr t1, mcause
  li t2, 1
  bne t1, t2, 1f
  csrw mepc, ra
  j 3f
1:
  csrr t1, mepc
  lhu t2, 0(t1)
  andi t2, t2, 3
  addi t1, t1, 2
  addi t2, t2, -3
  bnez t2, 2f
  addi t1, t1, 2
2:
  csrw mepc, t1
3:
  lw t1, 0(t0)
  lw t2, 4(t0)
  csrr t0, mscratch
  mret
