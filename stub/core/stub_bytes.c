#include "stub/core/stub_bytes.h"

/* A word that may alias the bytes it is copied from and to. */
typedef uint32_t __attribute__((may_alias)) alias_word;

void stub_copy(uint8_t* to, const uint8_t* from, uint32_t len) {
    uint32_t i = 0;
    /* Whole words where both sides are word-aligned (blocks, stages, packets): the lx106
     * traps unaligned word access, so anything else goes byte by byte. Forward, like the
     * byte loop, so a copy to a lower address within one buffer stays correct. */
    uintptr_t t = (uintptr_t)to;
    uintptr_t f = (uintptr_t)from;
    if (((t | f) & 3u) == 0u && (t <= f || t >= f + len)) {
        alias_word* to_words = (alias_word*)(void*)to;
        const alias_word* from_words = (const alias_word*)(const void*)from;
        for (; i + 4u <= len; i += 4u) {
            *to_words++ = *from_words++;
        }
    }
    for (; i < len; ++i) {
        to[i] = from[i];
    }
}

void stub_fill(uint8_t* to, uint8_t value, uint32_t len) {
    for (uint32_t i = 0; i < len; ++i) {
        to[i] = value;
    }
}

bool stub_equal(const uint8_t* a, const uint8_t* b, uint32_t len) {
    for (uint32_t i = 0; i < len; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

uint32_t stub_le32(const uint8_t* bytes) {
    return (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) |
           ((uint32_t)bytes[3] << 24);
}

void stub_put_le32(uint8_t* bytes, uint32_t value) {
    bytes[0] = (uint8_t)value;
    bytes[1] = (uint8_t)(value >> 8);
    bytes[2] = (uint8_t)(value >> 16);
    bytes[3] = (uint8_t)(value >> 24);
}

void stub_put_le16(uint8_t* bytes, uint16_t value) {
    bytes[0] = (uint8_t)value;
    bytes[1] = (uint8_t)(value >> 8);
}
