// Integer arithmetic, logic, shifts and comparisons over values at the edges of 32 bits.
#include "program.h"

// COUNT is 10; the second operand index (i*7+3)%10 pairs i=0 with 0x7FFFFFFF and i=1 with 0.
static const uint32_t kValues[] = {0, 1, 2, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x12345678, 0xFFFF8000, 31, 33};
#define COUNT (sizeof kValues / sizeof kValues[0])

void compute(uint32_t* results) {
  for (unsigned i = 0; i < COUNT; ++i) {
    const uint32_t a = opaque(kValues[i]);
    const uint32_t b = opaque(kValues[(i * 7 + 3) % COUNT]);
    PUT(a + b);
    PUT(a - b);
    PUT(a ^ (b << 3));
    PUT((a | 0x7F0) & ~b);
    // Shift amounts are masked to 0..31, so b=33 shifts by 1.
    PUT(a << (b & 31));
    PUT(a >> (b & 31));
    PUT((uint32_t)((int32_t)a >> (b & 31)));
    PUT((int32_t)a < (int32_t)b);
    PUT(a < b);
    PUT((int32_t)a < -5);
    PUT(a < 2047u);
    PUT(a + 0x12345000u);
    // A rotate right by 7 built from two shifts.
    PUT((a >> 7) | (a << 25));
  }
}
