#ifndef TOVASK_RISCV_PROGRAM_H
#define TOVASK_RISCV_PROGRAM_H
// What every C test program has: compute() fills the result area through put(); opaque()
// hides a value from the optimiser so the operations on it are really executed.
#include <stdint.h>

void compute(uint32_t* results);

static inline uint32_t opaque(uint32_t v) {
  __asm__ volatile("" : "+r"(v));
  return v;
}

#define PUT(value) (*results++ = (uint32_t)(value))

#endif
