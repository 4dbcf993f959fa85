/* The stub's MD5 on the RFC 1321 vectors and on a longer buffer hashed in uneven pieces. */
#include "stub/core/stub_md5.h"
#include "stub/core/stub_bytes.h"
#include "tests/xtensa_programs/programs/program.h"

/* Each string is hashed without its terminating NUL, and entry i is checked against expected[i],
   so both tables must keep the same order and the same count of 7. */
static const char* const vectors[] = {
    "",
    "a",
    "abc",
    "message digest",
    "abcdefghijklmnopqrstuvwxyz",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
};

/* The digests RFC 1321 gives for the vectors above. */
static const uint8_t expected[7][16] = {
    {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04, 0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e},
    {0x0c, 0xc1, 0x75, 0xb9, 0xc0, 0xf1, 0xb6, 0xa8, 0x31, 0xc3, 0x99, 0xe2, 0x69, 0x77, 0x26, 0x61},
    {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0, 0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72},
    {0xf9, 0x6b, 0x69, 0x7d, 0x7c, 0xb7, 0x93, 0x8d, 0x52, 0x5a, 0x2f, 0x31, 0xaa, 0xf1, 0x61, 0xd0},
    {0xc3, 0xfc, 0xd3, 0xd7, 0x61, 0x92, 0xe4, 0x00, 0x7d, 0xfb, 0x49, 0x6c, 0xca, 0x67, 0xe1, 0x3b},
    {0xd1, 0x74, 0xab, 0x98, 0xd2, 0x77, 0xd9, 0xf5, 0xa5, 0x61, 0x1c, 0x2c, 0x9f, 0x41, 0x9d, 0x9f},
    {0x57, 0xed, 0xf4, 0xa2, 0x2b, 0xe3, 0xc9, 0x55, 0xac, 0x49, 0xda, 0x2e, 0x21, 0x07, 0xb6, 0x7a},
};

/* 3000 bytes is 46 full 64-byte blocks plus 56 bytes, so the final call has to pad a partial
   block. */
static uint8_t buffer[3000];

/* Counts bytes up to the NUL; the first vector gives 0, so MD5 runs on empty input. */
static uint32_t length_of(const char* text) {
    uint32_t length = 0u;
    while (text[length] != '\0') {
        length++;
    }
    return length;
}

/* Writes the 16-byte digest as four little-endian words, so each digest takes 4 result words. */
static void put_digest(program_out* out, const uint8_t digest[STUB_MD5_DIGEST_SIZE]) {
    for (uint32_t i = 0; i < STUB_MD5_DIGEST_SIZE; i += 4u) {
        program_put(out, stub_le32(&digest[i]));
    }
}

void compute(uint32_t* results) {
    program_out out = {results, 0u};
    stub_md5 md5;
    uint8_t digest[STUB_MD5_DIGEST_SIZE];
    /* Each vector adds 5 words: the 4 digest words, then 1 if the digest matches the table and 0
       if not. */
    for (uint32_t i = 0; i < sizeof vectors / sizeof vectors[0]; i++) {
        stub_md5_init(&md5);
        stub_md5_update(&md5, (const uint8_t*)vectors[i], length_of(vectors[i]));
        stub_md5_final(&md5, digest);
        put_digest(&out, digest);
        program_put(&out, (uint32_t)stub_equal(digest, expected[i], STUB_MD5_DIGEST_SIZE));
    }
    /* The same data whole and in pieces that straddle the 64-byte blocks must agree. */
    uint32_t state = program_opaque(0x9E3779B9u);
    for (uint32_t i = 0; i < sizeof buffer; i++) {
        /* A linear congruential step; each byte is bits 16..23 of the state, and the seed goes
           through program_opaque so the fill runs on the core. */
        state = state * 1103515245u + 12345u;
        buffer[i] = (uint8_t)(state >> 16);
    }
    /* The whole buffer, single bytes, one byte short of a block, exactly one block, one byte over,
       and a large piece; all six digests should come out the same. */
    static const uint32_t pieces[] = {sizeof buffer, 1u, 63u, 64u, 65u, 1000u};
    for (uint32_t p = 0; p < sizeof pieces / sizeof pieces[0]; p++) {
        uint32_t piece = program_opaque(pieces[p]);
        stub_md5_init(&md5);
        const uint32_t total = (uint32_t)sizeof buffer;
        for (uint32_t at = 0; at < total; at += piece) {
            /* Shortens the last piece: with 63, 47 pieces cover 2961 bytes and the 48th has 39. */
            uint32_t len = total - at < piece ? total - at : piece;
            stub_md5_update(&md5, &buffer[at], len);
        }
        stub_md5_final(&md5, digest);
        put_digest(&out, digest);
    }
    program_finish(&out);
}
