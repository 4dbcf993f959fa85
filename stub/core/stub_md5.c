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

/* Left-rotation amounts, four per round. */
static const uint8_t md5_shifts[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

static uint32_t rotate_left(uint32_t x, uint32_t n) {
    return (x << n) | (x >> (32u - n));
}

static void md5_transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t m[16];
    for (uint32_t i = 0; i < 16; ++i) {
        m[i] = stub_le32(block + 4u * i);
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (uint32_t i = 0; i < 64; ++i) {
        uint32_t f;
        uint32_t g;
        switch (i >> 4) {
        case 0:
            f = (b & c) | (~b & d);
            g = i;
            break;
        case 1:
            f = (d & b) | (~d & c);
            g = (5u * i + 1u) & 15u;
            break;
        case 2:
            f = b ^ c ^ d;
            g = (3u * i + 5u) & 15u;
            break;
        default:
            f = c ^ (b | ~d);
            g = (7u * i) & 15u;
            break;
        }
        uint32_t rotated = rotate_left(a + f + md5_sines[i] + m[g], md5_shifts[((i >> 4) << 2) | (i & 3u)]);
        a = d;
        d = c;
        c = b;
        b = b + rotated;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void stub_md5_init(stub_md5* md5) {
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
    uint64_t bits = md5->length * 8u;
    uint32_t used = (uint32_t)(md5->length & 63u);
    md5->block[used++] = 0x80;
    if (used > 56u) {
        stub_fill(md5->block + used, 0, 64u - used);
        md5_transform(md5->state, md5->block);
        used = 0;
    }
    stub_fill(md5->block + used, 0, 56u - used);
    stub_put_le32(md5->block + 56, (uint32_t)bits);
    stub_put_le32(md5->block + 60, (uint32_t)(bits >> 32));
    md5_transform(md5->state, md5->block);
    for (uint32_t i = 0; i < 4; ++i) {
        stub_put_le32(digest + 4u * i, md5->state[i]);
    }
}
