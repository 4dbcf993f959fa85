/*
 * Computes MD5 digests incrementally: stub_md5_init sets the chaining state, stub_md5_update takes
 * any number of pieces of any size, and stub_md5_final pads the message and writes the 16-byte
 * digest. Partial input waits in the 64-byte block buffer, whose fill level is always the running
 * byte length modulo 64. Each full block goes through md5_transform, which hands sixteen
 * little-endian words to the unrolled compression in md5_transform_words.
 */
#include "stub/core/stub_md5.h"

#include "stub/core/stub_bytes.h"

/* floor(abs(sin(i + 1)) * 2^32) */
static const uint32_t md5_sines[64] = {
    0xd76aa478u, 0xe8c7b756u, 0x242070dbu, 0xc1bdceeeu,
    0xf57c0fafu, 0x4787c62au, 0xa8304613u, 0xfd469501u,
    0x698098d8u, 0x8b44f7afu, 0xffff5bb1u, 0x895cd7beu,
    0x6b901122u, 0xfd987193u, 0xa679438eu, 0x49b40821u,
    0xf61e2562u, 0xc040b340u, 0x265e5a51u, 0xe9b6c7aau,
    0xd62f105du, 0x02441453u, 0xd8a1e681u, 0xe7d3fbc8u,
    0x21e1cde6u, 0xc33707d6u, 0xf4d50d87u, 0x455a14edu,
    0xa9e3e905u, 0xfcefa3f8u, 0x676f02d9u, 0x8d2a4c8au,
    0xfffa3942u, 0x8771f681u, 0x6d9d6122u, 0xfde5380cu,
    0xa4beea44u, 0x4bdecfa9u, 0xf6bb4b60u, 0xbebfbc70u,
    0x289b7ec6u, 0xeaa127fau, 0xd4ef3085u, 0x04881d05u,
    0xd9d4d039u, 0xe6db99e5u, 0x1fa27cf8u, 0xc4ac5665u,
    0xf4292244u, 0x432aff97u, 0xab9423a7u, 0xfc93a039u,
    0x655b59c3u, 0x8f0ccc92u, 0xffeff47du, 0x85845dd1u,
    0x6fa87e4fu, 0xfe2ce6e0u, 0xa3014314u, 0x4e0811a1u,
    0xf7537e82u, 0xbd3af235u, 0x2ad7d2bbu, 0xeb86d391u,
};

/* Valid only for n from 1 to 31, since shifting a 32-bit value by 32 is undefined in C; every MD5
   step here uses a shift between 4 and 23. */
static uint32_t rotate_left(uint32_t x, uint32_t n) {
    return (x << n) | (x >> (32u - n));
}

/* The four rounds written out step by step: a loop with a switch per step costs the chips
 * about three times as many cycles, and digests of whole flash ranges are hashed here. */
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
/* F and G are bitwise selects rewritten with xor to save operations: F takes y where x is set and
   z elsewhere, G takes x where z is set and y elsewhere. */
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
/* Reads message words from an array that must be named m in the enclosing function; each step
   writes only its first argument, so successive steps rotate which variable is updated. */
#define MD5_STEP(f, a, b, c, d, k, i, s) \
    (a) = (b) + rotate_left((a) + f((b), (c), (d)) + m[k] + md5_sines[i], (s))

/* Each round reads all sixteen words in its own order: round one 0 to 15, round two stepping by 5
   from 1, round three by 3 from 5, round four by 7 from 0. */
static void md5_transform_words(uint32_t state[4], const uint32_t m[16]) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    MD5_STEP(MD5_F, a, b, c, d, 0, 0, 7);    MD5_STEP(MD5_F, d, a, b, c, 1, 1, 12);
    MD5_STEP(MD5_F, c, d, a, b, 2, 2, 17);   MD5_STEP(MD5_F, b, c, d, a, 3, 3, 22);
    MD5_STEP(MD5_F, a, b, c, d, 4, 4, 7);    MD5_STEP(MD5_F, d, a, b, c, 5, 5, 12);
    MD5_STEP(MD5_F, c, d, a, b, 6, 6, 17);   MD5_STEP(MD5_F, b, c, d, a, 7, 7, 22);
    MD5_STEP(MD5_F, a, b, c, d, 8, 8, 7);    MD5_STEP(MD5_F, d, a, b, c, 9, 9, 12);
    MD5_STEP(MD5_F, c, d, a, b, 10, 10, 17); MD5_STEP(MD5_F, b, c, d, a, 11, 11, 22);
    MD5_STEP(MD5_F, a, b, c, d, 12, 12, 7);  MD5_STEP(MD5_F, d, a, b, c, 13, 13, 12);
    MD5_STEP(MD5_F, c, d, a, b, 14, 14, 17); MD5_STEP(MD5_F, b, c, d, a, 15, 15, 22);

    MD5_STEP(MD5_G, a, b, c, d, 1, 16, 5);   MD5_STEP(MD5_G, d, a, b, c, 6, 17, 9);
    MD5_STEP(MD5_G, c, d, a, b, 11, 18, 14); MD5_STEP(MD5_G, b, c, d, a, 0, 19, 20);
    MD5_STEP(MD5_G, a, b, c, d, 5, 20, 5);   MD5_STEP(MD5_G, d, a, b, c, 10, 21, 9);
    MD5_STEP(MD5_G, c, d, a, b, 15, 22, 14); MD5_STEP(MD5_G, b, c, d, a, 4, 23, 20);
    MD5_STEP(MD5_G, a, b, c, d, 9, 24, 5);   MD5_STEP(MD5_G, d, a, b, c, 14, 25, 9);
    MD5_STEP(MD5_G, c, d, a, b, 3, 26, 14);  MD5_STEP(MD5_G, b, c, d, a, 8, 27, 20);
    MD5_STEP(MD5_G, a, b, c, d, 13, 28, 5);  MD5_STEP(MD5_G, d, a, b, c, 2, 29, 9);
    MD5_STEP(MD5_G, c, d, a, b, 7, 30, 14);  MD5_STEP(MD5_G, b, c, d, a, 12, 31, 20);

    MD5_STEP(MD5_H, a, b, c, d, 5, 32, 4);   MD5_STEP(MD5_H, d, a, b, c, 8, 33, 11);
    MD5_STEP(MD5_H, c, d, a, b, 11, 34, 16); MD5_STEP(MD5_H, b, c, d, a, 14, 35, 23);
    MD5_STEP(MD5_H, a, b, c, d, 1, 36, 4);   MD5_STEP(MD5_H, d, a, b, c, 4, 37, 11);
    MD5_STEP(MD5_H, c, d, a, b, 7, 38, 16);  MD5_STEP(MD5_H, b, c, d, a, 10, 39, 23);
    MD5_STEP(MD5_H, a, b, c, d, 13, 40, 4);  MD5_STEP(MD5_H, d, a, b, c, 0, 41, 11);
    MD5_STEP(MD5_H, c, d, a, b, 3, 42, 16);  MD5_STEP(MD5_H, b, c, d, a, 6, 43, 23);
    MD5_STEP(MD5_H, a, b, c, d, 9, 44, 4);   MD5_STEP(MD5_H, d, a, b, c, 12, 45, 11);
    MD5_STEP(MD5_H, c, d, a, b, 15, 46, 16); MD5_STEP(MD5_H, b, c, d, a, 2, 47, 23);

    MD5_STEP(MD5_I, a, b, c, d, 0, 48, 6);   MD5_STEP(MD5_I, d, a, b, c, 7, 49, 10);
    MD5_STEP(MD5_I, c, d, a, b, 14, 50, 15); MD5_STEP(MD5_I, b, c, d, a, 5, 51, 21);
    MD5_STEP(MD5_I, a, b, c, d, 12, 52, 6);  MD5_STEP(MD5_I, d, a, b, c, 3, 53, 10);
    MD5_STEP(MD5_I, c, d, a, b, 10, 54, 15); MD5_STEP(MD5_I, b, c, d, a, 1, 55, 21);
    MD5_STEP(MD5_I, a, b, c, d, 8, 56, 6);   MD5_STEP(MD5_I, d, a, b, c, 15, 57, 10);
    MD5_STEP(MD5_I, c, d, a, b, 6, 58, 15);  MD5_STEP(MD5_I, b, c, d, a, 13, 59, 21);
    MD5_STEP(MD5_I, a, b, c, d, 4, 60, 6);   MD5_STEP(MD5_I, d, a, b, c, 11, 61, 10);
    MD5_STEP(MD5_I, c, d, a, b, 2, 62, 15);  MD5_STEP(MD5_I, b, c, d, a, 9, 63, 21);
    /* The block's result is added to the incoming state rather than replacing it, so each block's
       output depends on all earlier blocks. */
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

/* A word load that the compiler may not assume points at a separate object. */
typedef uint32_t __attribute__((may_alias)) md5_word;

static void md5_transform(uint32_t state[4], const uint8_t block[64]) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    /* Both chips are little-endian: an aligned block is already the sixteen words. */
    if (((uintptr_t)block & 3u) == 0) {
        md5_transform_words(state, (const md5_word*)(const void*)block);
        return;
    }
#endif
    uint32_t m[16];
    for (uint32_t i = 0; i < 16; ++i) {
        /* Unaligned blocks, and builds that are not little-endian, assemble each word from four
           bytes, least significant first. */
        m[i] = stub_le32(block + 4u * i);
    }
    md5_transform_words(state, m);
}

void stub_md5_init(stub_md5* md5) {
    /* These are MD5's standard initial chaining values. The length counts bytes. */
    md5->state[0] = 0x67452301u;
    md5->state[1] = 0xefcdab89u;
    md5->state[2] = 0x98badcfeu;
    md5->state[3] = 0x10325476u;
    md5->length = 0;
    stub_fill(md5->block, 0, sizeof md5->block);
}

void stub_md5_update(stub_md5* md5, const uint8_t* data, uint32_t len) {
    uint32_t used = (uint32_t)(md5->length & 63u);
    md5->length += len;
    while (len > 0) {
        /* With an empty buffer, whole blocks are hashed straight from the caller's data without
           copying. */
        if (used == 0 && len >= 64u) {
            md5_transform(md5->state, data);
            data += 64;
            len -= 64;
            continue;
        }
        /* Otherwise the buffer is topped up: with 60 bytes buffered and 10 new, 4 bytes complete
           the block, which is hashed, and the other 6 start the next block. */
        uint32_t take = 64u - used;
        if (take > len) {
            take = len;
        }
        stub_copy(md5->block + used, data, take);
        used += take;
        data += take;
        len -= take;
        if (used == 64u) {
            md5_transform(md5->state, md5->block);
            used = 0;
        }
    }
}

void stub_md5_final(stub_md5* md5, uint8_t digest[STUB_MD5_DIGEST_SIZE]) {
    /* The length is kept in bytes, but the trailer stores it in bits, low word first. */
    uint64_t bits = md5->length * 8u;
    uint32_t used = (uint32_t)(md5->length & 63u);
    md5->block[used++] = 0x80;
    /* The 0x80 marker and the 8-byte length must fit in one block. With 55 bytes buffered, used
       becomes 56 and everything fits. With 56 bytes buffered, used becomes 57, so this block is
       zero-padded and hashed, and the length goes into an extra block of padding. */
    if (used > 56u) {
        stub_fill(md5->block + used, 0, 64u - used);
        md5_transform(md5->state, md5->block);
        used = 0;
    }
    stub_fill(md5->block + used, 0, 56u - used);
    stub_put_le32(md5->block + 56, (uint32_t)bits);
    stub_put_le32(md5->block + 60, (uint32_t)(bits >> 32));
    md5_transform(md5->state, md5->block);
    /* The state is left changed, so the context must be re-initialised before it hashes anything
       else. */
    for (uint32_t i = 0; i < 4; ++i) {
        stub_put_le32(digest + 4u * i, md5->state[i]);
    }
}
