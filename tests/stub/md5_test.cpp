/*
 * Checks the stub's incremental MD5 against the host's `md5_of` for many lengths, each fed in
 * several piece sizes, plus one fixed digest for a three-byte input.
 */
#include <gtest/gtest.h>

#include "stub/core/stub_md5.h"
#include "stub/fake_board.h"

namespace tovask::stubtest {
namespace {

// Feeds `data` to `stub_md5_update` in consecutive pieces of `piece` bytes, with a shorter last
// piece if needed. `piece` must be nonzero. Empty data skips the loop, so only init and final run.
Bytes stub_md5_of(const Bytes& data, size_t piece) {
    stub_md5 md5;
    stub_md5_init(&md5);
    for (size_t pos = 0; pos < data.size(); pos += piece) {
        size_t n = std::min(piece, data.size() - pos);
        stub_md5_update(&md5, data.data() + pos, static_cast<uint32_t>(n));
    }
    Bytes digest(STUB_MD5_DIGEST_SIZE);
    stub_md5_final(&md5, digest.data());
    return digest;
}

// Lengths around the padding boundary (55/56 bytes fit the length in the last block or not).
TEST(Md5, MatchesOpenSslAcrossPaddingBoundaries) {
    for (size_t len : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 1000u, 100000u}) {
        Bytes data = random_bytes(len, static_cast<uint32_t>(len));
        Bytes expected = md5_of(data);
        // A piece of `len + 1` hands the whole input over in a single update call. A piece of 1
        // exercises a partial 64-byte block on every call.
        for (size_t piece : {size_t{1}, size_t{7}, size_t{64}, size_t{4096}, len + 1}) {
            EXPECT_EQ(stub_md5_of(data, piece), expected) << "length " << len << ", pieces of " << piece;
        }
    }
}

// The expected bytes are a fixed digest, fed as one update call of three bytes.
TEST(Md5, KnownDigestOfAbc) {
    Bytes abc = {'a', 'b', 'c'};
    Bytes expected = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                      0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
    EXPECT_EQ(stub_md5_of(abc, 3), expected);
}

}  // namespace
}  // namespace tovask::stubtest
