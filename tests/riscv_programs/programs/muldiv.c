// The M extension on every pair of edge values: the quotient and remainder the ISA defines
// for a zero divisor and for INT_MIN / -1, and the signedness of the high products.
#include "program.h"

static const uint32_t kValues[] = {0, 1, 7, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0xFFFFFFF9, 0x10001};
#define COUNT (sizeof kValues / sizeof kValues[0])

// Each operation as its one instruction, whatever the compiler would make of the C operator.
#define DEFINE_OP(name)                                                     \
  static inline uint32_t op_##name(uint32_t a, uint32_t b) {                \
    uint32_t out;                                                           \
    __asm__ volatile(#name " %0, %1, %2" : "=r"(out) : "r"(a), "r"(b));     \
    return out;                                                             \
  }
DEFINE_OP(mul)
DEFINE_OP(mulh)
DEFINE_OP(mulhsu)
DEFINE_OP(mulhu)
DEFINE_OP(div)
DEFINE_OP(divu)
DEFINE_OP(rem)
DEFINE_OP(remu)
#define OP(name, a, b) op_##name(a, b)

void compute(uint32_t* results) {
  for (unsigned i = 0; i < COUNT; ++i) {
    for (unsigned j = 0; j < COUNT; ++j) {
      const uint32_t a = opaque(kValues[i]), b = opaque(kValues[j]);
      uint32_t mix = OP(mul, a, b);
      mix = mix * 31 + OP(mulh, a, b);
      mix = mix * 31 + OP(mulhsu, a, b);
      mix = mix * 31 + OP(mulhu, a, b);
      PUT(mix);
      PUT(OP(div, a, b));
      PUT(OP(divu, a, b));
      PUT(OP(rem, a, b));
      PUT(OP(remu, a, b));
    }
  }
}
