/* Compiler support routines the lx106's libgcc lacks, for the test programs only: 32-bit
 * signed division on top of the firmware's unsigned one, 32x32->64 and 64-bit multiply,
 * 64-bit division on top of libgcc's __udivmoddi4/__divmoddi4, and the block moves the
 * compiler calls for structure copies. All weak, so a firmware file that provides one wins.
 * Built with -fno-builtin -fno-tree-loop-distribute-patterns so memcpy does not call itself. */
#include <stddef.h>
#include <stdint.h>

#define WEAK __attribute__((weak))

uint32_t __udivsi3(uint32_t dividend, uint32_t divisor);
uint32_t __umodsi3(uint32_t dividend, uint32_t divisor);
uint64_t __udivmoddi4(uint64_t dividend, uint64_t divisor, uint64_t* remainder);
int64_t __divmoddi4(int64_t dividend, int64_t divisor, int64_t* remainder);

int32_t __divsi3(int32_t dividend, int32_t divisor);
uint64_t __umulsidi3(uint32_t a, uint32_t b);
uint64_t __muldi3(uint64_t a, uint64_t b);
uint64_t __udivdi3(uint64_t dividend, uint64_t divisor);
uint64_t __umoddi3(uint64_t dividend, uint64_t divisor);
int64_t __divdi3(int64_t dividend, int64_t divisor);
void* memcpy(void* to, const void* from, size_t len);
void* memmove(void* to, const void* from, size_t len);
void* memset(void* to, int value, size_t len);

WEAK int32_t __divsi3(int32_t dividend, int32_t divisor) {
    uint32_t a = dividend < 0 ? 0u - (uint32_t)dividend : (uint32_t)dividend;
    uint32_t b = divisor < 0 ? 0u - (uint32_t)divisor : (uint32_t)divisor;
    uint32_t q = __udivsi3(a, b);
    return (int32_t)(((dividend < 0) != (divisor < 0)) ? 0u - q : q);
}

/* From 16-bit halves, so no wider multiply (which would call back here) is needed. */
WEAK uint64_t __umulsidi3(uint32_t a, uint32_t b) {
    uint32_t a0 = a & 0xFFFFu, a1 = a >> 16, b0 = b & 0xFFFFu, b1 = b >> 16;
    uint32_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    uint32_t middle = (p00 >> 16) + (p01 & 0xFFFFu) + (p10 & 0xFFFFu);
    uint32_t low = (p00 & 0xFFFFu) | (middle << 16);
    uint32_t high = p11 + (p01 >> 16) + (p10 >> 16) + (middle >> 16);
    return ((uint64_t)high << 32) | low;
}

WEAK uint64_t __muldi3(uint64_t a, uint64_t b) {
    uint32_t al = (uint32_t)a, ah = (uint32_t)(a >> 32), bl = (uint32_t)b, bh = (uint32_t)(b >> 32);
    uint64_t low = __umulsidi3(al, bl);
    uint32_t high = (uint32_t)(low >> 32) + al * bh + ah * bl;
    return ((uint64_t)high << 32) | (uint32_t)low;
}

WEAK uint64_t __udivdi3(uint64_t dividend, uint64_t divisor) {
    uint64_t remainder;
    return __udivmoddi4(dividend, divisor, &remainder);
}

WEAK uint64_t __umoddi3(uint64_t dividend, uint64_t divisor) {
    uint64_t remainder;
    (void)__udivmoddi4(dividend, divisor, &remainder);
    return remainder;
}

/* libgcc's __divmoddi4 always stores the remainder: give it somewhere to go. */
WEAK int64_t __divdi3(int64_t dividend, int64_t divisor) {
    int64_t remainder;
    return __divmoddi4(dividend, divisor, &remainder);
}

WEAK void* memcpy(void* to, const void* from, size_t len) {
    uint8_t* d = to;
    const uint8_t* s = from;
    for (size_t i = 0; i < len; i++) {
        d[i] = s[i];
    }
    return to;
}

WEAK void* memmove(void* to, const void* from, size_t len) {
    uint8_t* d = to;
    const uint8_t* s = from;
    if (d < s) {
        for (size_t i = 0; i < len; i++) {
            d[i] = s[i];
        }
    } else {
        for (size_t i = len; i > 0; i--) {
            d[i - 1u] = s[i - 1u];
        }
    }
    return to;
}

WEAK void* memset(void* to, int value, size_t len) {
    uint8_t* d = to;
    for (size_t i = 0; i < len; i++) {
        d[i] = (uint8_t)value;
    }
    return to;
}
