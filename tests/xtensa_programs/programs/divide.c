/* Division and remainder, which the lx106 has no instruction for: unsigned 32-bit through the
 * firmware's shift-subtract routine, signed and 64-bit through the helpers built on it. */
#include "tests/xtensa_programs/programs/program.h"

static const uint32_t dividends[] = {
    0u, 1u, 7u, 100u, 0xFFu, 0x10000u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFF9u, 0xFFFFFFFFu, 0x12345678u,
};
static const uint32_t divisors[] = {
    1u, 2u, 3u, 7u, 10u, 0x100u, 0xFFFFu, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu,
};
#define COUNT_OF(array) (sizeof(array) / sizeof((array)[0]))

/* Signed division of INT32_MIN by -1 overflows; everything else is defined. */
static int32_t signed_quotient(int32_t a, int32_t b) {
    return (a == INT32_MIN && b == -1) ? INT32_MIN : a / b;
}

static int32_t signed_remainder(int32_t a, int32_t b) {
    return (a == INT32_MIN && b == -1) ? 0 : a % b;
}

void compute(uint32_t* results) {
    program_out out = {results, 0u};
    for (uint32_t i = 0; i < COUNT_OF(dividends); i++) {
        for (uint32_t j = 0; j < COUNT_OF(divisors); j++) {
            uint32_t a = program_opaque(dividends[i]);
            uint32_t b = program_opaque(divisors[j]);
            uint32_t q = a / b;
            uint32_t r = a % b;
            int32_t sq = signed_quotient((int32_t)a, (int32_t)b);
            int32_t sr = signed_remainder((int32_t)a, (int32_t)b);
            /* One word each keeps the whole table in the result area. */
            program_put(&out, q ^ (r << 16) ^ (r >> 16) ^ ((uint32_t)sq * 0x9E3779B9u) ^ ((uint32_t)sr * 0x85EBCA6Bu));
        }
    }
    /* 64-bit division by divisors that fit in 32 bits and by ones that do not. */
    uint64_t wide = program_opaque64(0x0123456789ABCDEFull);
    uint64_t wide_divisors[] = {1u, 3u, 10u, 0xFFFFFFFFull, 0x100000000ull, 0x123456789ull, 0xFFFFFFFFFFFFFFFFull};
    for (uint32_t j = 0; j < COUNT_OF(wide_divisors); j++) {
        uint64_t d = program_opaque64(wide_divisors[j]);
        program_put64(&out, wide / d);
        program_put64(&out, wide % d);
        int64_t negative = -(int64_t)wide;
        int64_t sd = (int64_t)(d >> 2) + 1;
        program_put64(&out, (uint64_t)(negative / sd));
        program_put64(&out, (uint64_t)(negative % sd));
    }
    /* Base-10 formatting, the way a stub would print a number. */
    uint32_t value = program_opaque(4294967295u);
    uint32_t digits = 0u;
    do {
        digits = digits * 16u + value % 10u;
        value /= 10u;
    } while (value != 0u);
    program_put(&out, digits);
    program_finish(&out);
}
