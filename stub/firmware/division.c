/* Unsigned 32-bit division for cores without a divide instruction (the lx106 has none, and
 * the compiler's support library for it ships no __udivsi3/__umodsi3). Self-contained and
 * freestanding: nothing but <stdint.h>, so it links into any bare-metal program.
 *
 * Plain restoring shift-subtract, one quotient bit per step, 32 steps. A divisor of 0 gives
 * a quotient of 0xFFFFFFFF and the dividend as remainder (no trap: the stub has no handler). */
#include <stdint.h>

uint32_t __udivsi3(uint32_t dividend, uint32_t divisor);
uint32_t __umodsi3(uint32_t dividend, uint32_t divisor);

static uint32_t udivmod(uint32_t dividend, uint32_t divisor, uint32_t* remainder) {
    if (divisor == 0u) {
        *remainder = dividend;
        return 0xFFFFFFFFu;
    }
    uint32_t quotient = 0u;
    uint32_t rest = 0u;
    for (int bit = 31; bit >= 0; --bit) {
        /* rest < divisor, so doubling it can carry out of 32 bits only when the divisor is
         * above 2^31; the carry then means the doubled value certainly exceeds the divisor. */
        uint32_t carry = rest >> 31;
        rest = (rest << 1) | ((dividend >> bit) & 1u);
        if (carry != 0u || rest >= divisor) {
            rest -= divisor;
            quotient |= 1u << bit;
        }
    }
    *remainder = rest;
    return quotient;
}

uint32_t __udivsi3(uint32_t dividend, uint32_t divisor) {
    uint32_t remainder;
    return udivmod(dividend, divisor, &remainder);
}

uint32_t __umodsi3(uint32_t dividend, uint32_t divisor) {
    uint32_t remainder;
    (void)udivmod(dividend, divisor, &remainder);
    return remainder;
}
