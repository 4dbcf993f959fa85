/* Adler-32 (RFC 1950), the check value at the end of a zlib stream. */
#ifndef TOVASK_STUB_ADLER32_H
#define TOVASK_STUB_ADLER32_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define STUB_ADLER32_INIT 1u

uint32_t stub_adler32(uint32_t adler, const uint8_t* data, uint32_t len);

#ifdef __cplusplus
}
#endif

#endif
