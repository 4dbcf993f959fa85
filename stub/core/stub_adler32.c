#include "stub/core/stub_adler32.h"

#define ADLER_MOD 65521u
/* Largest run whose sums cannot overflow 32 bits before the modulo. */
#define ADLER_RUN 5552u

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
        a %= ADLER_MOD;
        b %= ADLER_MOD;
    }
    return (b << 16) | a;
}
