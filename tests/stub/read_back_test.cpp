// Streamed read-back: packets ahead of acknowledgements, the window, and the closing digest.
#include <gtest/gtest.h>

#include "stub/fake_board.h"

namespace tovask::stubtest {
namespace {

// data holds the packets joined in order, digest is the first frame after length bytes have
// arrived, most_in_flight is the largest number of packets the stub sent between two
// acknowledgements, and stalled marks a stream that stopped short with everything acknowledged.
struct ReadBack {
    Bytes data;
    std::optional<Bytes> digest;
    uint32_t most_in_flight = 0;
    bool stalled = false;
};

// A host that acknowledges only when the stub has stopped sending, so the stub runs as far
// ahead as it allows itself to.
ReadBack read_back(FakeBoard& board, uint32_t offset, uint32_t length, uint32_t packet, uint32_t ahead) {
    ReadBack result;
    // The request words are offset, length, packet size and packets allowed ahead.
    Response answer = board.command(LOADER_OP_READ_FLASH, words({offset, length, packet, ahead}));
    EXPECT_TRUE(answer.ok());
    uint32_t packets = 0;
    uint32_t acked_packets = 0;
    // The round bound ends the loop if the stub never finishes; the result then has no digest.
    for (int round = 0; round < 10000; ++round) {
        board.poll_until_idle();
        bool got_any = false;
        while (std::optional<Bytes> frame = board.next_frame()) {
            got_any = true;
            // Once length bytes are in hand, the next frame is taken as the digest rather than
            // data.
            if (result.data.size() == length) {
                result.digest = *frame;
                return result;
            }
            result.data.insert(result.data.end(), frame->begin(), frame->end());
            ++packets;
        }
        // The host acknowledges only after draining, so packets sent since the last
        // acknowledgement are exactly what the stub sent on its own; with 64 allowed ahead and
        // nothing acknowledged, this reaches 64.
        result.most_in_flight = std::max(result.most_in_flight, packets - acked_packets);
        // No new frame and nothing left unacknowledged means another acknowledgement could not
        // move the stub, so the read is reported as stalled.
        if (!got_any && acked_packets == packets) {
            result.stalled = true;
            return result;
        }
        // Each acknowledgement is the total byte count received so far, as a SLIP-framed
        // little-endian 32-bit word.
        board.receive(slip_encode(le32(uint32_t(result.data.size()))));
        acked_packets = packets;
    }
    return result;
}

TEST(StubReadBack, CompressedWriteReadsBackWithinTheWindowAndDigest) {
    FakeBoard board;
    board.split_input = true;
    // The trailing 0xC0 0xDB are the SLIP end and escape bytes, so the read-back frames must
    // escape them.
    Bytes data = concat({compressible_bytes(300000, 21), random_bytes(100000, 21), Bytes{0xC0, 0xDB}});
    ASSERT_TRUE(board.write_deflate(0x40000, data).ok());

    ReadBack got = read_back(board, 0x40000, uint32_t(data.size()), 0x1000, 64);
    EXPECT_FALSE(got.stalled);
    EXPECT_TRUE(got.data == data);
    ASSERT_TRUE(got.digest.has_value());
    EXPECT_EQ(*got.digest, md5_of(data));
    // 400002 bytes in 0x1000-byte packets make 98 packets, more than 64, so the window is filled
    // and must not be exceeded.
    EXPECT_EQ(got.most_in_flight, 64u) << "the stub must use, and keep to, the 64 packets allowed ahead";
    EXPECT_FALSE(stub_busy(&board.state()));
}

TEST(StubReadBack, WindowIsCappedAndPacketsFollowTheAskedSize) {
    FakeBoard board;
    Bytes expected(board.flash.begin() + 0x123, board.flash.begin() + 0x123 + 300000);
    // A window of 1000 is above the cap, so the stub keeps to STUB_MAX_UNACKED; the unaligned
    // offset and 0x800 packets give 147 packets, the last one short.
    ReadBack got = read_back(board, 0x123, 300000, 0x800, 1000);
    EXPECT_TRUE(got.data == expected);
    EXPECT_EQ(got.most_in_flight, STUB_MAX_UNACKED);
    ASSERT_TRUE(got.digest.has_value());
    EXPECT_EQ(*got.digest, md5_of(expected));
}

TEST(StubReadBack, LastPacketIsShortAndTheDigestWaitsForTheFinalAck) {
    FakeBoard board;
    // 0x2800 bytes in 0x1000 packets are two full packets and one of 0x800, all within the window
    // of 64.
    ASSERT_TRUE(board.command(LOADER_OP_READ_FLASH, words({0, 0x2800, 0x1000, 64})).ok());
    board.poll_until_idle();
    std::vector<size_t> sizes;
    while (std::optional<Bytes> frame = board.next_frame()) {
        sizes.push_back(frame->size());
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{0x1000, 0x1000, 0x800}));
    // This acknowledges only the first two packets, so the digest must still be held back.
    board.receive(slip_encode(le32(0x2000)));
    board.poll_until_idle();
    EXPECT_FALSE(board.next_frame().has_value()) << "digest sent before everything was acknowledged";
    board.receive(slip_encode(le32(0x2800)));
    board.poll_until_idle();
    std::optional<Bytes> digest = board.next_frame();
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(digest->size(), 16u);
}

TEST(StubReadBack, ZeroLengthSendsOnlyTheDigest) {
    FakeBoard board;
    // With length zero no data packet is sent, and the first frame is the MD5 of nothing.
    ASSERT_TRUE(board.command(LOADER_OP_READ_FLASH, words({0x1000, 0, 0x1000, 64})).ok());
    board.poll_until_idle();
    std::optional<Bytes> digest = board.next_frame();
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(*digest, md5_of({}));
}

TEST(StubReadBack, AHostThatMovesOnEndsTheStream) {
    FakeBoard board;
    ASSERT_TRUE(board.command(LOADER_OP_READ_FLASH, words({0, 0x100000, 0x1000, 64})).ok());
    board.poll_until_idle();
    // Skipping the unread output stands for a host that ignores the stream and sends a new
    // command.
    board.uart_read_pos = board.uart_out.size();
    board.registers[0x60000078] = 0x15122500;
    Response r = board.command(LOADER_OP_READ_REG, words({0x60000078}));
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.value, 0x15122500u);
    EXPECT_FALSE(stub_busy(&board.state()));
    EXPECT_FALSE(stub_poll(&board.state()));
}

TEST(StubReadBack, RequestsOutsideTheFlashOrWithoutAWindowAreRefused) {
    FakeBoard board;
    // The range ends one byte past the end of the flash.
    EXPECT_EQ(board.command(LOADER_OP_READ_FLASH, words({FakeBoard::kFlashSize - 0x1000, 0x1001, 0x1000, 64})).reason,
              STUB_ERR_OUT_OF_RANGE);
    // A packet size of zero, a packet size of 0x1001 and a window of zero are each refused as bad
    // parameters.
    EXPECT_EQ(board.command(LOADER_OP_READ_FLASH, words({0, 0x1000, 0, 64})).reason, STUB_ERR_BAD_PARAMETER);
    EXPECT_EQ(board.command(LOADER_OP_READ_FLASH, words({0, 0x1000, 0x1001, 64})).reason, STUB_ERR_BAD_PARAMETER);
    EXPECT_EQ(board.command(LOADER_OP_READ_FLASH, words({0, 0x1000, 0x1000, 0})).reason, STUB_ERR_BAD_PARAMETER);
    EXPECT_FALSE(stub_busy(&board.state()));
}

}  // namespace
}  // namespace tovask::stubtest
