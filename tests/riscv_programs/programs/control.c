// Branches of every kind, a jump table, recursion and calls through pointers.
#include "program.h"

// fib(15) is 610, computed by plain double recursion, so the result exercises deep call and
// return.
static uint32_t fib(uint32_t n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

static uint32_t twice(uint32_t v) { return v * 2; }
static uint32_t negate(uint32_t v) { return 0u - v; }
static uint32_t square(uint32_t v) { return v * v; }

static uint32_t classify(uint32_t v) {
  // The nine residues of v%9 pick the case; since 13 mod 9 is 4 and 4 is coprime to 9, the values
  // i*13 for i<18 hit every residue twice.
  switch (v % 9) {
    case 0: return 11;
    case 1: return 23;
    case 2: return v + 5;
    case 3: return v ^ 0xFF;
    case 4: return 7;
    case 5: return v >> 1;
    case 6: return 99;
    case 7: return v * 3;
    default: return 1;
  }
}

void compute(uint32_t* results) {
  PUT(fib(opaque(15)));
  static uint32_t (*const functions[])(uint32_t) = {twice, negate, square};
  // opaque(i)%3 cycles through twice, negate and square, four calls each, hidden from the
  // optimiser.
  for (unsigned i = 0; i < 12; ++i) PUT(functions[opaque(i) % 3](opaque(i + 100)));
  for (unsigned i = 0; i < 18; ++i) PUT(classify(opaque(i * 13)));
  static const int32_t signed_values[] = {-3, 0, 5, -2147483647 - 1, 2147483647};
  uint32_t flags = 0;
  for (unsigned i = 0; i < 5; ++i) {
    for (unsigned j = 0; j < 5; ++j) {
      const int32_t a = (int32_t)opaque((uint32_t)signed_values[i]);
      const int32_t b = (int32_t)opaque((uint32_t)signed_values[j]);
      // Mixes a signed and an unsigned comparison. For a=-3 and b=0, a<b is 1, and 0xFFFFFFFD>=0
      // is 1, so 3 is added after the multiply by 3.
      flags = flags * 3 + (a < b) + 2 * ((uint32_t)a >= (uint32_t)b);
      if (a == b) flags ^= 0x100;
      if (a != 0) flags += 5;
    }
    PUT(flags);
  }
}
