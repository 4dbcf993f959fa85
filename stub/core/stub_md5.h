/* MD5 digest (RFC 1321), streamed: the flash digest command and the read-back stream
 * hash data as it goes by. */
#ifndef TOVASK_STUB_MD5_H
#define TOVASK_STUB_MD5_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define STUB_MD5_DIGEST_SIZE 16u

typedef struct stub_md5 {
    uint32_t state[4];
    uint64_t length; /* bytes hashed so far */
    uint8_t block[64];
} stub_md5;

void stub_md5_init(stub_md5* md5);
void stub_md5_update(stub_md5* md5, const uint8_t* data, uint32_t len);
void stub_md5_final(stub_md5* md5, uint8_t digest[STUB_MD5_DIGEST_SIZE]);

#ifdef __cplusplus
}
#endif

#endif
