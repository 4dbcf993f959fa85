#include "stub/core/stub_adler32.h"

#define ADLER_MOD 65521u
/* Largest run whose sums cannot overflow 32 bits before the modulo. */
#define ADLER_RUN 5552u

/* x mod 65521 without a division (the chips have no divide instruction): 2^16 = 15 mod 65521,
 * so folding the high half down as 15 times itself keeps the residue. Two folds bring any
 * 32-bit value below 65536 + 15 * 15, one conditional subtraction finishes. */
static uint32_t adler_mod(uint32_t x) {
    x = (x & 0xFFFFu) + (x >> 16) * 15u;
    x = (x & 0xFFFFu) + (x >> 16) * 15u;
    return x >= ADLER_MOD ? x - ADLER_MOD : x;
}

uint32_t stub_adler32(uint32_t adler, const uint8_t* data, uint32_t len) {
    uint32_t a = adler & 0xFFFFu;
    uint32_t b = adler >> 16;
    while (len > 0) {
        uint32_t run = len < ADLER_RUN ? len : ADLER_RUN;
        len -= run;
        while (run-- > 0) {
            a += *data++;
            b += a;
        }
        a = adler_mod(a);
        b = adler_mod(b);
    }
    return (b << 16) | a;
}
