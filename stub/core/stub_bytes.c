#include "stub/core/stub_bytes.h"

void stub_copy(uint8_t* to, const uint8_t* from, uint32_t len) {
    for (uint32_t i = 0; i < len; ++i) {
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
