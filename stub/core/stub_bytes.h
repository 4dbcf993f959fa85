/* Byte helpers for a build without libc. No access is ever unaligned (the ESP8266 faults on
 * those): stub_copy moves whole words only where both sides are word-aligned, everything else
 * goes byte by byte. */
#ifndef TOVASK_STUB_BYTES_H
#define TOVASK_STUB_BYTES_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void stub_copy(uint8_t* to, const uint8_t* from, uint32_t len);
void stub_fill(uint8_t* to, uint8_t value, uint32_t len);
bool stub_equal(const uint8_t* a, const uint8_t* b, uint32_t len);
uint32_t stub_le32(const uint8_t* bytes);
void stub_put_le32(uint8_t* bytes, uint32_t value);
void stub_put_le16(uint8_t* bytes, uint16_t value);

#ifdef __cplusplus
}
#endif

#endif
