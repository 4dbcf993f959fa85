/* Control flow: calls and recursion, function pointers, dense switches (jump tables) and
 * sparse ones (compare chains), loops with early exits, and variable argument lists. */
#include <stdarg.h>

#include "tests/xtensa_programs/programs/program.h"

/* Plain double recursion. The caller passes n = 0, 3, …, 18, so the largest result is
   fibonacci(18) = 2584. */
static uint32_t fibonacci(uint32_t n) {
    return n < 2u ? n : fibonacci(n - 1u) + fibonacci(n - 2u);
}

/* Ackermann's function: deep, irregular recursion on a small stack. */
static uint32_t ackermann(uint32_t m, uint32_t n) {
    /* The call depth grows with the result. The caller's (2, 3) gives 9 and (3, 3) gives 61. */
    if (m == 0u) {
        return n + 1u;
    }
    if (n == 0u) {
        return ackermann(m - 1u, 1u);
    }
    return ackermann(m - 1u, ackermann(m, n - 1u));
}

/* Many live values across a call: the callee-saved registers and the stack frame. */
static __attribute__((noinline)) uint32_t mixer(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                                                uint32_t f, uint32_t g, uint32_t h) {
    /* Eight arguments, each weighted by its own odd factor, so swapping any two arguments changes
       the result. */
    return (a * 3u) ^ (b * 5u) ^ (c * 7u) ^ (d * 11u) ^ (e * 13u) ^ (f * 17u) ^ (g * 19u) ^ (h * 23u);
}

static uint32_t keep_alive(uint32_t seed) {
    /* All six values are used again after both calls to mixer, so they must survive two calls. */
    uint32_t v0 = seed, v1 = seed * 3u, v2 = seed ^ 0x55u, v3 = seed + 9u, v4 = seed >> 3, v5 = seed << 2;
    uint32_t first = mixer(v0, v1, v2, v3, v4, v5, 7u, 8u);
    uint32_t second = mixer(v5, v4, v3, v2, v1, v0, first, 1u);
    return first + second + v0 + v1 + v2 + v3 + v4 + v5;
}

typedef uint32_t (*operation)(uint32_t, uint32_t);

static uint32_t op_add(uint32_t a, uint32_t b) { return a + b; }
static uint32_t op_sub(uint32_t a, uint32_t b) { return a - b; }
static uint32_t op_mul(uint32_t a, uint32_t b) { return a * b; }
/* The outer & 31 keeps the right shift in range when b & 31 is 0. In that case both shifts are by
   0 and the result is a. */
static uint32_t op_rotate(uint32_t a, uint32_t b) { return (a << (b & 31u)) | (a >> ((32u - (b & 31u)) & 31u)); }

/* Indexed with i & 3 by compute, so the four functions are called in turn. */
static const operation operations[] = {op_add, op_sub, op_mul, op_rotate};

/* Selectors 0 to 10 are consecutive; anything else returns the value unchanged. */
static uint32_t dense_switch(uint32_t selector, uint32_t value) {
    switch (selector) {
    case 0: return value + 1u;
    case 1: return value * 3u;
    case 2: return value ^ 0xA5A5A5A5u;
    case 3: return value >> 4;
    case 4: return value << 5;
    case 5: return ~value;
    case 6: return value - 100u;
    case 7: return value | 0x80000000u;
    case 8: return value & 0xFFu;
    case 9: return value * value;
    case 10: return 0xDEADBEEFu;
    default: return value;
    }
}

/* The keys are far apart and include both signs and INT32_MAX, and every other key returns 9. */
static uint32_t sparse_switch(int32_t selector) {
    switch (selector) {
    case -1000: return 1u;
    case -7: return 2u;
    case 0: return 3u;
    case 13: return 4u;
    case 255: return 5u;
    case 4096: return 6u;
    case 65537: return 7u;
    case 0x7FFFFFFF: return 8u;
    default: return 9u;
    }
}

/* The count comes first and says how many uint32_t arguments follow. A count of 0 reads none and
   returns 0. */
static uint32_t sum_arguments(uint32_t count, ...) {
    va_list args;
    va_start(args, count);
    uint32_t sum = 0u;
    for (uint32_t i = 0; i < count; i++) {
        /* Folds in argument order: 10, 20, 30 give (10 × 7 + 20) × 7 + 30 = 660. */
        sum = sum * 7u + va_arg(args, uint32_t);
    }
    va_end(args);
    return sum;
}

/* Returns the index of the first match, or 0xFFFFFFFF if there is none. In compute, 9 gives 1 even
   though it appears twice, 11 gives 5 and 4 gives 0xFFFFFFFF. */
static uint32_t find_first(const uint32_t* values, uint32_t count, uint32_t wanted) {
    for (uint32_t i = 0; i < count; i++) {
        if (values[i] == wanted) {
            return i;
        }
    }
    return 0xFFFFFFFFu;
}

/* Single-bit tests and signed selects (BBCI/BBSI, BLTI, MOVGEZ on the core). */
static __attribute__((noinline)) uint32_t bit_tests(uint32_t v) {
    /* Example: v = 0 sets 2 (bit 0 clear), adds 8 (not negative) and ORs 32 (below 7), giving 42.
       v = 0x100000 gives 1 | 2 + 8 = 11. */
    uint32_t r = 0u;
    if ((v & (1u << 20)) != 0u) r |= 1u;
    if ((v & 1u) == 0u) r |= 2u;
    if ((v & 0x80000000u) != 0u) r |= 4u;
    int32_t s = (int32_t)v;
    r += s >= 0 ? 8u : 16u;
    if (s < 7) r |= 32u;
    return r;
}

/* A volatile mailbox: every access stays, fenced by MEMW on the core. */
static volatile uint32_t mailbox;

/* Special registers through the instructions that reach them. The host stands in with the
 * values the core must produce: SAR keeps 6 bits, and PS reads its reset value 0x1F (then
 * the new level once RSIL set it). */
static void special_registers(program_out* out) {
#ifdef __XTENSA__
    uint32_t sar = program_opaque(0x7Fu);
    /* The same register is written to SAR and read back, so the 6-bit limit shows in the value. */
    __asm__ volatile("wsr %0, sar\n\trsr %0, sar" : "+r"(sar));
    uint32_t old_ps;
    uint32_t new_ps;
    /* Reads the old PS while raising the level to 3, reads PS at level 3, then writes the old PS
       back and syncs, so the rest of the program runs at the level it started at. */
    __asm__ volatile("rsil %0, 3\n\trsr %1, ps\n\twsr %0, ps\n\trsync" : "=&r"(old_ps), "=&r"(new_ps));
#else
    uint32_t sar = 0x3Fu;
    uint32_t old_ps = 0x1Fu;
    /* 0x1F with its low four bits, the interrupt level, replaced by 3 gives 0x13. */
    uint32_t new_ps = 0x13u;
#endif
    program_put(out, sar);
    program_put(out, old_ps);
    program_put(out, new_ps);
}

void compute(uint32_t* results) {
    program_out out = {results, 0u};
    for (uint32_t n = 0; n < 20u; n += 3u) {
        program_put(&out, fibonacci(program_opaque(n)));
    }
    program_put(&out, ackermann(program_opaque(2u), program_opaque(3u)));
    program_put(&out, ackermann(program_opaque(3u), program_opaque(3u)));
    for (uint32_t i = 0; i < 6u; i++) {
        program_put(&out, keep_alive(program_opaque(i * 0x01234567u)));
    }
    uint32_t accumulator = program_opaque(0x13579BDFu);
    for (uint32_t i = 0; i < 16u; i++) {
        /* The operand changes each round (i × 0x10001 + 3), and the accumulator carries each
           result into the next operation. */
        operation op = operations[program_opaque(i) & 3u];
        accumulator = op(accumulator, i * 0x10001u + 3u);
        program_put(&out, accumulator);
    }
    /* Runs 13 selectors so that 11 and 12 reach the default case. */
    for (uint32_t selector = 0; selector < 13u; selector++) {
        program_put(&out, dense_switch(program_opaque(selector), program_opaque(0x12345678u + selector)));
    }
    /* The last three keys are neighbours of listed keys that are not listed themselves, so they
       must take the default and return 9. */
    static const int32_t sparse_keys[] = {-1000, -7, 0, 13, 255, 4096, 65537, 0x7FFFFFFF, 14, -8, 256};
    for (uint32_t i = 0; i < sizeof sparse_keys / sizeof sparse_keys[0]; i++) {
        program_put(&out, sparse_switch((int32_t)program_opaque((uint32_t)sparse_keys[i])));
    }
    program_put(&out, sum_arguments(program_opaque(0u)));
    program_put(&out, sum_arguments(program_opaque(3u), 10u, 20u, 30u));
    program_put(&out, sum_arguments(program_opaque(9u), 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u));
    static const uint32_t haystack[] = {5u, 9u, 2u, 7u, 9u, 11u};
    program_put(&out, find_first(haystack, 6u, program_opaque(9u)));
    program_put(&out, find_first(haystack, 6u, program_opaque(11u)));
    program_put(&out, find_first(haystack, 6u, program_opaque(4u)));
    static const uint32_t bit_values[] = {0u, 1u, 6u, 7u, 0x100000u, 0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFEu};
    for (uint32_t i = 0; i < sizeof bit_values / sizeof bit_values[0]; i++) {
        program_put(&out, bit_tests(program_opaque(bit_values[i])));
    }
    /* Each round writes the volatile word once and reads it twice, giving twice i × 0x11111111. */
    for (uint32_t i = 0; i < 4u; i++) {
        mailbox = i * 0x11111111u;
        program_put(&out, mailbox + mailbox);
    }
    /* Written last, just before the result area is finished. */
    special_registers(&out);
    program_finish(&out);
}
