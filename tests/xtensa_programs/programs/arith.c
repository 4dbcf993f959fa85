/* Integer arithmetic as the compiler emits it for the lx106: 32- and 64-bit add, subtract,
 * multiply, shifts of every kind, comparisons, conditional moves and bit tricks (count of
 * leading and trailing zeros through NSAU, population count, byte swap). */
#include "tests/xtensa_programs/programs/program.h"

/* Eighteen values at the edges of 8-, 16- and 32-bit signed and unsigned ranges, plus two mixed
   patterns. */
static const uint32_t edge_values[] = {
    0u, 1u, 2u, 3u, 0x7Fu, 0x80u, 0xFFu, 0x7FFFu, 0x8000u, 0xFFFFu, 0x10000u,
    0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFFFFFEu, 0xFFFFFFFFu, 0x12345678u, 0x9ABCDEF0u,
};
#define EDGE_COUNT (sizeof edge_values / sizeof edge_values[0])

/* Advances the state in place, wrapping modulo 2^32, so the host and the core produce the same
   sequence. */
static uint32_t lcg_next(uint32_t* state) {
    *state = *state * 1664525u + 1013904223u;
    return *state;
}

/* __builtin_clz is undefined for zero, so zero is answered with 32 directly. */
static uint32_t count_leading_zeros(uint32_t value) {
    return value == 0u ? 32u : (uint32_t)__builtin_clz(value);
}

/* Likewise for __builtin_ctz and zero. */
static uint32_t count_trailing_zeros(uint32_t value) {
    return value == 0u ? 32u : (uint32_t)__builtin_ctz(value);
}

/* 32-bit operations on one pair, folded into two words so many pairs fit. */
static void pair32(program_out* out, uint32_t a, uint32_t b) {
    /* Masking to 0 to 31 keeps every shift by b within the width of a 32-bit word. */
    uint32_t shift = b & 31u;
    int32_t sa = (int32_t)a;
    int32_t sb = (int32_t)b;
    /* Each step multiplies by 31 and adds the next result, so a wrong operation changes the single
       stored word. */
    uint32_t mix = a + b;
    mix = mix * 31u + (a - b);
    mix = mix * 31u + a * b;
    mix = mix * 31u + (a << shift);
    mix = mix * 31u + (a >> shift);
    mix = mix * 31u + (uint32_t)(sa >> shift);
    mix = mix * 31u + (a & b) + ((a | b) ^ (a ^ b));
    /* Packs four comparisons into bits 0 to 3. */
    mix = mix * 31u + (uint32_t)(sa < sb) + 2u * (uint32_t)(a < b) + 4u * (uint32_t)(sa >= sb) + 8u * (uint32_t)(a == b);
    mix = mix * 31u + (sa < 0 ? b : a);
    mix = mix * 31u + (uint32_t)(uint16_t)a * (uint16_t)b;
    /* Both halves are sign-extended before the multiply. For example, a = 0xFFFF and b = 2 give
       -2. */
    mix = mix * 31u + (uint32_t)((int32_t)(int16_t)a * (int32_t)(int16_t)b);
    program_put(out, mix);
    /* The second word folds in the bit counts, byte swap, absolute value, min/max and field
       extraction, this time multiplying by 33 at each step. */
    uint32_t bits = count_leading_zeros(a);
    bits = bits * 33u + count_trailing_zeros(b);
    bits = bits * 33u + (uint32_t)__builtin_popcount(a);
    bits = bits * 33u + __builtin_bswap32(b);
    bits = bits * 33u + (sa < 0 ? (uint32_t)0 - a : a);
    bits = bits * 33u + (a > b ? a : b) - (sa < sb ? a : b);
    bits = bits * 33u + ((a >> 20) & 0xFu) + ((b >> 3) & 0x3FFu);
    bits = bits * 33u + ((a << 24) | (b >> 8));
    program_put(out, bits);
}

/* Here the shift is masked to 0 to 63, so 64-bit shifts that cross the 32-bit word boundary are
   covered. */
static void pair64(program_out* out, uint64_t x, uint64_t y) {
    uint32_t shift = (uint32_t)y & 63u;
    int64_t sx = (int64_t)x;
    int64_t sy = (int64_t)y;
    program_put64(out, x + y);
    program_put64(out, x - y);
    program_put64(out, x * y);
    program_put64(out, x << shift);
    program_put64(out, x >> shift);
    program_put64(out, (uint64_t)(sx >> shift));
    /* Packs four 64-bit comparisons into bits 0 to 3 of one word. */
    program_put(out, (uint32_t)(x < y) | (uint32_t)(sx < sy) << 1 | (uint32_t)(x == y) << 2 | (uint32_t)(sx >= sy) << 3);
}

void compute(uint32_t* results) {
    program_out out = {results, 0u};
    for (uint32_t i = 0; i < EDGE_COUNT; i++) {
        /* With j stepping by 6 it takes 0, 6 and 12, so 18 × 3 = 54 pairs, each writing two words. */
        for (uint32_t j = 0; j < EDGE_COUNT; j += 6u) {
            pair32(&out, program_opaque(edge_values[i]), program_opaque(edge_values[j]));
        }
    }
    uint32_t state = program_opaque(0x2468ACE1u);
    /* Four LCG outputs per round form two 64-bit operands, for eight rounds. */
    for (uint32_t i = 0; i < 8u; i++) {
        uint32_t a = lcg_next(&state);
        uint32_t b = lcg_next(&state);
        uint32_t c = lcg_next(&state);
        uint32_t d = lcg_next(&state);
        pair64(&out, ((uint64_t)a << 32) | b, ((uint64_t)c << 32) | d);
    }
    /* Widening multiply and the shifts at their edges. */
    uint64_t product = (uint64_t)program_opaque(0xFFFFFFFFu) * program_opaque(0xFFFFFFFFu);
    program_put64(&out, product);
    uint64_t one = program_opaque64(1u);
    /* A shift of exactly 32 moves the bit wholly into the high word: 0x100000000. */
    program_put64(&out, one << program_opaque(32u));
    program_put64(&out, one << program_opaque(63u));
    /* 1 << 63 is 0x8000000000000000. The arithmetic shift by 63 on it gives all ones,
       0xFFFFFFFFFFFFFFFF. */
    program_put64(&out, (uint64_t)((int64_t)(one << 63) >> program_opaque(63u)));
    program_finish(&out);
}
