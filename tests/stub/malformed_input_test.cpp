// Frames and requests that are wrong in every way the link can make them: each gets a failure
// answer naming the reason, and the stub keeps serving.
#include <gtest/gtest.h>

#include "stub/fake_board.h"

namespace tovask::stubtest {
namespace {

// Builds an unencoded request frame: direction byte 0, opcode, a little-endian 16-bit length that
// can disagree with `data`, a zero checksum word, then the data.
Bytes packet(uint8_t opcode, const Bytes& data, uint16_t declared_length) {
    return concat({{0x00, opcode, uint8_t(declared_length), uint8_t(declared_length >> 8)}, le32(0), data});
}

// Still alive and in step: a register read answers normally.
void expect_serving(FakeBoard& board) {
    // The register read must return the value placed here, so the answer belongs to this request
    // and the link is back in step.
    board.registers[0x60000078] = 42;
    Response r = board.command(LOADER_OP_READ_REG, words({0x60000078}));
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.value, 42u);
}

TEST(StubMalformedRequest, EachFailsWithItsReason) {
    struct Case {
        const char* what;
        uint8_t opcode;
        Bytes data;
        uint8_t reason;
    };
    const Case cases[] = {
        {"unknown opcode", 0x55, {}, STUB_ERR_UNKNOWN_COMMAND},
        {"ROM-only sync opcode", 0x08, Bytes(36, 0x55), STUB_ERR_UNKNOWN_COMMAND},
        {"register read of 3 bytes", LOADER_OP_READ_REG, Bytes(3, 0), STUB_ERR_BAD_LENGTH},
        {"begin of 20 bytes", LOADER_OP_FLASH_BEGIN, Bytes(20, 0), STUB_ERR_BAD_LENGTH},
        {"data block without header", LOADER_OP_FLASH_DATA, Bytes(8, 0), STUB_ERR_BAD_LENGTH},
        {"data before any begin", LOADER_OP_FLASH_DATA, words({0, 0, 0, 0}), STUB_ERR_NOT_STARTED},
        {"compressed data before begin", LOADER_OP_FLASH_DEFL_DATA, words({0, 0, 0, 0}), STUB_ERR_NOT_STARTED},
        {"RAM data before begin", LOADER_OP_MEM_DATA, words({0, 0, 0, 0}), STUB_ERR_NOT_STARTED},
        {"begin past the flash end", LOADER_OP_FLASH_BEGIN, words({0x2000, 1, 0x4000, FakeBoard::kFlashSize - 0x1000}),
         STUB_ERR_OUT_OF_RANGE},
        {"begin wrapping the address space", LOADER_OP_FLASH_DEFL_BEGIN, words({0x2000, 1, 0x4000, 0xFFFFF000u}),
         STUB_ERR_OUT_OF_RANGE},
        {"begin with a block size over 16 KiB", LOADER_OP_FLASH_BEGIN, words({0x8000, 1, 0x8000, 0}),
         STUB_ERR_BAD_PARAMETER},
        {"digest past the flash end", LOADER_OP_SPI_FLASH_MD5, words({FakeBoard::kFlashSize, 1, 0, 0}),
         STUB_ERR_OUT_OF_RANGE},
    };
    // Each case runs on a fresh board. Failures carry status 1, the reason and an empty payload,
    // and the board still answers afterwards.
    for (const Case& c : cases) {
        FakeBoard board;
        Response r = board.command(c.opcode, c.data);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.reason, c.reason) << c.what;
        EXPECT_TRUE(r.payload.empty()) << c.what;
        expect_serving(board);
    }
}

TEST(StubMalformedFrame, EachGetsAFailureAnswerAndTheLinkRecovers) {
    // The header declares 20000 data bytes, all 0xC0. SLIP escapes each of those to two bytes, and
    // the declared length 0x4E30 is 16 + 20000.
    Bytes long_block = concat({words({20000, 0, 0, 0}), Bytes(20000, 0xC0)});
    struct Case {
        const char* what;
        Bytes wire;
        uint8_t opcode;
        uint8_t reason;
    };
    const Case cases[] = {
        {"frame larger than any request", slip_encode(packet(LOADER_OP_FLASH_DATA, long_block, 0x4E30)),
         LOADER_OP_FLASH_DATA, STUB_ERR_FRAME_TOO_LONG},
        {"length field disagreeing with the data", slip_encode(packet(LOADER_OP_READ_REG, words({0x60000078}), 8)),
         LOADER_OP_READ_REG, STUB_ERR_BAD_LENGTH},
        {"shorter than a header", slip_encode({0x00, LOADER_OP_READ_REG, 0x04}), LOADER_OP_READ_REG, STUB_ERR_BAD_FRAME},
        {"a response instead of a request", slip_encode(concat({{0x01, LOADER_OP_READ_REG, 4, 0}, le32(0), le32(0)})),
         LOADER_OP_READ_REG, STUB_ERR_BAD_FRAME},
        {"broken escape", {0xC0, 0x00, LOADER_OP_READ_REG, 0x04, 0x00, 0xDB, 0x01, 0x00, 0x00, 0xC0},
         LOADER_OP_READ_REG, STUB_ERR_BAD_ESCAPE},
    };
    // Each bad frame yields exactly one answer, carrying the opcode the bad frame named, and no
    // second frame follows.
    for (const Case& c : cases) {
        FakeBoard board;
        board.split_input = true;
        board.receive(c.wire);
        std::optional<Bytes> frame = board.next_frame();
        ASSERT_TRUE(frame.has_value()) << c.what;
        Response r = FakeBoard::parse_response(*frame);
        EXPECT_EQ(r.opcode, c.opcode) << c.what;
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.reason, c.reason) << c.what;
        EXPECT_FALSE(board.next_frame().has_value()) << c.what;
        expect_serving(board);
    }
}

// Bytes before the first 0xC0, a stray escape byte among them, are dropped. Back-to-back
// delimiters form empty frames that get no answer.
TEST(StubMalformedFrame, NoiseBeforeTheFirstDelimiterAndEmptyFramesAreIgnored) {
    FakeBoard board;
    board.receive({'h', 'e', 'l', 'l', 'o', 0xDB, 0x00});
    board.receive({0xC0, 0xC0, 0xC0});
    EXPECT_TRUE(board.uart_out.empty());
    expect_serving(board);
}

// Whatever arrives, the stub neither crashes nor overruns a buffer (the sanitizer build checks
// the latter), and a clean frame afterwards is answered correctly.
TEST(StubMalformedFrame, RandomTrafficLeavesTheStubServing) {
    static const uint8_t opcodes[] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x09, 0x0A, 0x0B, 0x0D, 0x0F,
                                      0x10, 0x11, 0x12, 0x13, 0xD0, 0xD1, 0xD2, 0x42};
    FakeBoard board(0x100000);
    board.split_input = true;
    std::mt19937 rng(77);
    for (int round = 0; round < 400; ++round) {
        // One round in three sends a short payload under 40 bytes, the rest up to 599 bytes.
        size_t len = rng() % 3 == 0 ? rng() % 40 : rng() % 600;
        Bytes data = random_bytes(len, static_cast<uint32_t>(round));
        // For about half the rounds long enough to hold a block header, the first word is set to
        // `len - 16`, so block-length checks pass and deeper paths run.
        if (rng() % 2 == 0 && len >= 16) {
            data[0] = uint8_t(len - 16);  // a block header that agrees with its data
            data[1] = uint8_t((len - 16) >> 8);
            data[2] = data[3] = 0;
        }
        // A quarter of the rounds send unframed random bytes instead of a request.
        if (rng() % 4 == 0) {
            board.receive(random_bytes(rng() % 100, static_cast<uint32_t>(round) + 1000));
        } else {
            Bytes request = packet(opcodes[rng() % sizeof opcodes], data, uint16_t(len));
            board.receive(slip_encode(request));
        }
        // At most 50 polls per round, so a round cannot spin without end.
        for (int i = 0; i < 50 && stub_poll(&board.state()); ++i) {
        }
    }
    board.receive({0xC0});  // close whatever frame the noise left open
    board.poll_until_idle();
    // All output so far counts as read, so the final register read is checked against its own
    // answer rather than against one left over from the random traffic.
    board.uart_read_pos = board.uart_out.size();
    expect_serving(board);
}

}  // namespace
}  // namespace tovask::stubtest
