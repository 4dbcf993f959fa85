#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "stub/core/stub_inflate.h"
#include "stub/fake_board.h"

namespace tovask::stubtest {
namespace {

struct Inflater {
    std::unique_ptr<stub_inflate> state = std::make_unique<stub_inflate>();
    Bytes output;
    size_t sink_calls = 0;
    size_t empty_calls_before_output = 0;
    size_t refuse_after = SIZE_MAX;  // bytes the sink accepts before it refuses

    Inflater() { stub_inflate_init(state.get(), sink, this); }

    static bool sink(void* ctx, const uint8_t* data, uint32_t len) {
        auto* self = static_cast<Inflater*>(ctx);
        ++self->sink_calls;
        if (len == 0 && self->output.empty()) ++self->empty_calls_before_output;
        if (self->output.size() + len > self->refuse_after) {
            return false;
        }
        self->output.insert(self->output.end(), data, data + len);
        return true;
    }

    stub_inflate_result feed(const Bytes& data) {
        return stub_inflate_feed(state.get(), data.data(), static_cast<uint32_t>(data.size()));
    }

    // Feed in pieces cut at random points; stop at the first result other than NEED_INPUT.
    stub_inflate_result feed_in_pieces(const Bytes& stream, uint32_t seed, size_t max_piece) {
        std::mt19937 rng(seed);
        size_t pos = 0;
        stub_inflate_result result = STUB_INFLATE_NEED_INPUT;
        while (pos < stream.size() && result == STUB_INFLATE_NEED_INPUT) {
            size_t n = std::min(stream.size() - pos, size_t{1} + rng() % max_piece);
            result = stub_inflate_feed(state.get(), stream.data() + pos, static_cast<uint32_t>(n));
            pos += n;
        }
        return result;
    }
};

struct RoundTrip {
    const char* name;
    Bytes (*make)(size_t, uint32_t);
    size_t size;
    int level;
    size_t max_piece;
};

Bytes zeros(size_t n, uint32_t) { return Bytes(n, 0); }

// Byte values with a steep geometric spread: rare values get literal codes of up to 15 bits,
// longer than one table look-up covers, next to 1- and 2-bit codes for the common ones.
Bytes skewed_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::geometric_distribution<int> value(0.45);
    Bytes out(n);
    for (auto& byte : out) byte = static_cast<uint8_t>(std::min(value(rng), 255));
    return out;
}

class InflateRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(InflateRoundTrip, MatchesZlibInputWhateverTheCuts) {
    const RoundTrip& c = GetParam();
    Bytes original = c.make(c.size, 99);
    Bytes stream = zlib_compress(original, c.level);
    for (uint32_t seed : {1u, 2u, 3u}) {
        Inflater inflater;
        EXPECT_EQ(inflater.feed_in_pieces(stream, seed, c.max_piece), STUB_INFLATE_DONE) << "seed " << seed;
        EXPECT_TRUE(inflater.output == original) << "seed " << seed << ": " << inflater.output.size()
                                                 << " bytes out of " << original.size();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, InflateRoundTrip,
    ::testing::Values(RoundTrip{"empty_level9", random_bytes, 0, 9, 3},
                      RoundTrip{"one_byte_level1", random_bytes, 1, 1, 2},
                      RoundTrip{"random_level1", random_bytes, 100000, 1, 5000},
                      RoundTrip{"random_level9", random_bytes, 100000, 9, 5000},
                      RoundTrip{"text_level1", compressible_bytes, 150000, 1, 3000},
                      RoundTrip{"text_level9", compressible_bytes, 150000, 9, 3000},
                      RoundTrip{"text_byte_by_byte", compressible_bytes, 40000, 9, 1},
                      RoundTrip{"stored_level0", compressible_bytes, 200000, 0, 20000},
                      RoundTrip{"stored_small_pieces", random_bytes, 70000, 0, 7},
                      RoundTrip{"zeros_long_matches", zeros, 300000, 9, 50},
                      RoundTrip{"skewed_long_codes", skewed_bytes, 120000, 9, 4000},
                      RoundTrip{"skewed_byte_by_byte", skewed_bytes, 30000, 6, 1},
                      RoundTrip{"short_text_fixed_codes", compressible_bytes, 300, 9, 1}),
    [](const ::testing::TestParamInfo<RoundTrip>& p) { return std::string(p.param.name); });

TEST(Inflate, OutputReachesTheSinkInPiecesAsItIsProduced) {
    Bytes original = compressible_bytes(200000, 5);
    Bytes stream = zlib_compress(original, 9);
    Inflater inflater;
    Bytes first_half(stream.begin(), stream.begin() + stream.size() / 2);
    ASSERT_EQ(inflater.feed(first_half), STUB_INFLATE_NEED_INPUT);
    // Everything decodable so far has been handed on, not held back until the end.
    EXPECT_GT(inflater.output.size(), original.size() / 4);
    EXPECT_TRUE(std::equal(inflater.output.begin(), inflater.output.end(), original.begin()));
    EXPECT_EQ(inflater.feed(Bytes(stream.begin() + stream.size() / 2, stream.end())), STUB_INFLATE_DONE);
    EXPECT_TRUE(inflater.output == original);
}

// Reading a block's table of code lengths produces nothing for hundreds of symbols; the sink
// still hears from the inflater meanwhile, so a caller can keep its UART drained.
TEST(Inflate, SinkIsCalledWhileCodeLengthsAreRead) {
    Bytes original = compressible_bytes(50000, 3);
    Inflater inflater;
    EXPECT_EQ(inflater.feed(zlib_compress(original, 9)), STUB_INFLATE_DONE);
    EXPECT_TRUE(inflater.output == original);
    EXPECT_GE(inflater.empty_calls_before_output, 2u);
}

TEST(Inflate, AdlerMismatchIsDetected) {
    Bytes stream = zlib_compress(compressible_bytes(50000, 8), 9);
    stream.back() ^= 0x01;
    Inflater inflater;
    EXPECT_EQ(inflater.feed_in_pieces(stream, 4, 1000), STUB_INFLATE_BAD_CHECKSUM);
}

TEST(Inflate, MalformedStreamsFailWithTheirReason) {
    Bytes good = zlib_compress(compressible_bytes(1000, 3), 9);
    struct Case {
        const char* what;
        Bytes stream;
        stub_inflate_result expected;
    };
    Bytes bad_check = good;
    bad_check[1] ^= 0x01;
    Bytes dictionary = {0x78, 0xBB};  // FDICT set, check bits valid
    Bytes reserved_block = {0x78, 0x01, 0x07};  // final block of type 3
    Bytes stored_mismatch = {0x78, 0x01, 0x01, 0x05, 0x00, 0xFA, 0xEF};  // NLEN not ~LEN
    // Fixed block whose first symbol is a match of distance 1: nothing to copy from.
    Bytes distance_too_far = {0x78, 0x01, 0x03, 0x02, 0x00};
    Bytes trailing = good;
    trailing.push_back(0x00);
    const Case cases[] = {
        {"method not deflate", {0x79, 0x9C}, STUB_INFLATE_BAD_HEADER},
        {"header check bits", bad_check, STUB_INFLATE_BAD_HEADER},
        {"preset dictionary", dictionary, STUB_INFLATE_BAD_HEADER},
        {"reserved block type", reserved_block, STUB_INFLATE_BAD_BLOCK},
        {"stored length complement", stored_mismatch, STUB_INFLATE_BAD_BLOCK},
        {"distance before the start", distance_too_far, STUB_INFLATE_BAD_DATA},
        {"bytes after the stream", trailing, STUB_INFLATE_TRAILING_DATA},
    };
    for (const Case& c : cases) {
        Inflater inflater;
        EXPECT_EQ(inflater.feed(c.stream), c.expected) << c.what;
        // Once failed it stays failed.
        EXPECT_EQ(inflater.feed(Bytes{0x00}), c.expected) << c.what;
    }
}

TEST(Inflate, TruncatedStreamNeverCompletes) {
    Bytes stream = zlib_compress(compressible_bytes(20000, 6), 9);
    stream.pop_back();
    Inflater inflater;
    EXPECT_EQ(inflater.feed_in_pieces(stream, 9, 100), STUB_INFLATE_NEED_INPUT);
}

TEST(Inflate, RefusingSinkStopsTheStream) {
    Bytes stream = zlib_compress(compressible_bytes(100000, 2), 9);
    Inflater inflater;
    inflater.refuse_after = 40000;
    EXPECT_EQ(inflater.feed(stream), STUB_INFLATE_SINK_FAILED);
}

// Damaged streams of every kind must end in a result, never in a crash or an overrun
// (this is what the sanitizer build is for).
TEST(Inflate, CorruptedStreamsAreHandledSafely) {
    Bytes original = compressible_bytes(30000, 11);
    for (int level : {1, 9}) {
        Bytes stream = zlib_compress(original, level);
        std::mt19937 rng(static_cast<uint32_t>(level));
        for (int round = 0; round < 300; ++round) {
            Bytes damaged = stream;
            int flips = 1 + static_cast<int>(rng() % 4);
            for (int f = 0; f < flips; ++f) {
                damaged[2 + rng() % (damaged.size() - 2)] ^= static_cast<uint8_t>(1u << (rng() % 8));
            }
            Inflater inflater;
            stub_inflate_result result = inflater.feed_in_pieces(damaged, static_cast<uint32_t>(round), 900);
            if (result == STUB_INFLATE_DONE) {
                // A flip that survives the Adler check must not have changed the output.
                EXPECT_TRUE(inflater.output == original);
            }
        }
    }
}

}  // namespace
}  // namespace tovask::stubtest
