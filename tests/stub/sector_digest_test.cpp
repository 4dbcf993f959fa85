// The sector digest command: the answer first, then the MD5 of every 4 KiB sector of the range
// in frames of up to 16 digests; refusals before anything is read.
#include <gtest/gtest.h>

#include "stub/fake_board.h"

namespace tovask::stubtest {
namespace {

constexpr uint32_t kSector = LOADER_SECTOR_MD5_SECTOR_SIZE;

// Sends the request and returns the answer and the frames that followed it.
struct Stream {
    Response answer;
    std::vector<Bytes> frames;
};

Stream request_digests(FakeBoard& board, uint32_t offset, uint32_t size) {
    board.send_request(LOADER_OP_SPI_FLASH_SECTOR_MD5, words({offset, size}));
    Stream stream;
    std::optional<Bytes> first = board.next_frame();
    if (!first) {
        ADD_FAILURE() << "no answer";
        return stream;
    }
    stream.answer = FakeBoard::parse_response(*first);
    while (std::optional<Bytes> frame = board.next_frame()) stream.frames.push_back(*frame);
    return stream;
}

Bytes sector_digest(const FakeBoard& board, uint32_t addr) {
    return md5_of(Bytes(board.flash.begin() + addr, board.flash.begin() + addr + kSector));
}

TEST(StubSectorDigests, AnswerThenDigestsOfEverySectorInFramesOfSixteen) {
    FakeBoard board;
    const Bytes data = random_bytes(40 * kSector, 7);
    std::copy(data.begin(), data.end(), board.flash.begin() + 0x10000);

    Stream stream = request_digests(board, 0x10000, 40 * kSector);
    ASSERT_TRUE(stream.answer.ok());
    EXPECT_EQ(stream.answer.opcode, LOADER_OP_SPI_FLASH_SECTOR_MD5);
    EXPECT_EQ(stream.answer.value, 40u);
    ASSERT_EQ(stream.frames.size(), 3u);
    EXPECT_EQ(stream.frames[0].size(), 16u * 16);
    EXPECT_EQ(stream.frames[1].size(), 16u * 16);
    EXPECT_EQ(stream.frames[2].size(), 8u * 16);
    Bytes all = concat({stream.frames[0], stream.frames[1], stream.frames[2]});
    for (uint32_t i = 0; i < 40; ++i) {
        EXPECT_EQ(Bytes(all.begin() + i * 16, all.begin() + (i + 1) * 16), sector_digest(board, 0x10000 + i * kSector))
            << "sector " << i;
    }
}

TEST(StubSectorDigests, EmptyRangeIsAnsweredWithNoDigests) {
    FakeBoard board;
    Stream stream = request_digests(board, 0x3000, 0);
    EXPECT_TRUE(stream.answer.ok());
    EXPECT_EQ(stream.answer.value, 0u);
    EXPECT_TRUE(stream.frames.empty());
}

TEST(StubSectorDigests, TheLastSectorOfTheFlashIsInRange) {
    FakeBoard board;
    Stream stream = request_digests(board, FakeBoard::kFlashSize - kSector, kSector);
    ASSERT_TRUE(stream.answer.ok());
    ASSERT_EQ(stream.frames.size(), 1u);
    EXPECT_EQ(stream.frames[0], sector_digest(board, FakeBoard::kFlashSize - kSector));
}

TEST(StubSectorDigests, RefusesRangesItCannotServeBeforeReadingAnything) {
    FakeBoard board(0x10000);
    // A larger flash on record than the board has, so that the count bound can be reached.
    ASSERT_TRUE(board.command(LOADER_OP_SPI_SET_PARAMS, words({0, 0x2000000, 0x10000, 0x1000, 0x100, 0xFFFF})).ok());
    struct Case {
        uint32_t offset, size;
        uint8_t reason;
    };
    for (const Case& c : {Case{0x0800, 0x1000, STUB_ERR_MISALIGNED}, Case{0x1000, 0x0800, STUB_ERR_MISALIGNED},
                          Case{0x1000, 0x1001, STUB_ERR_MISALIGNED}, Case{0x2000000, 0x1000, STUB_ERR_OUT_OF_RANGE},
                          Case{0x1FFF000, 0x2000, STUB_ERR_OUT_OF_RANGE},
                          Case{0xFFFFF000u, 0x2000, STUB_ERR_OUT_OF_RANGE},
                          Case{0, (LOADER_SECTOR_MD5_MAX_SECTORS + 1) * kSector, STUB_ERR_BAD_PARAMETER}}) {
        Response r = board.command(LOADER_OP_SPI_FLASH_SECTOR_MD5, words({c.offset, c.size}));
        EXPECT_EQ(r.status, 1) << std::hex << c.offset << " " << c.size;
        EXPECT_EQ(r.reason, c.reason) << std::hex << c.offset << " " << c.size;
    }
    EXPECT_EQ(board.command(LOADER_OP_SPI_FLASH_SECTOR_MD5, words({0, 0x1000, 0})).reason, STUB_ERR_BAD_LENGTH);
}

TEST(StubSectorDigests, AFlashReadFailingPartWayEndsTheStreamWithAStatusFrame) {
    FakeBoard board(0x10000);
    ASSERT_TRUE(board.command(LOADER_OP_SPI_SET_PARAMS, words({0, 0x20000, 0x10000, 0x1000, 0x100, 0xFFFF})).ok());
    // Sectors 8 to 15 exist, 16 on do not: the first frame of 16 is never complete.
    Stream stream = request_digests(board, 0x8000, 16 * kSector);
    ASSERT_TRUE(stream.answer.ok());
    EXPECT_EQ(stream.answer.value, 16u);
    ASSERT_EQ(stream.frames.size(), 1u);
    EXPECT_EQ(stream.frames[0], (Bytes{LOADER_STATUS_FAILURE, STUB_ERR_FLASH_READ}));
    // The stub serves the next request as usual.
    EXPECT_TRUE(board.command(LOADER_OP_SPI_FLASH_MD5, words({0, 0x1000, 0, 0})).ok());
}

TEST(StubSectorDigests, BytesAWriteLeftStagedAreProgrammedFirst) {
    FakeBoard board;
    // Half a stage of a two-block range: nothing of it is programmed yet.
    ASSERT_TRUE(board.command(LOADER_OP_FLASH_BEGIN, words({0x1000, 2, 0x800, 0x5000})).ok());
    const Bytes head = random_bytes(100, 3);
    Bytes block = head;
    block.resize(0x800, 0xFF);
    ASSERT_TRUE(board.send_block(LOADER_OP_FLASH_DATA, block, 0).ok());
    Stream stream = request_digests(board, 0x5000, kSector);
    ASSERT_TRUE(stream.answer.ok());
    ASSERT_EQ(stream.frames.size(), 1u);
    Bytes expected = head;
    expected.resize(kSector, 0xFF);
    EXPECT_EQ(stream.frames[0], md5_of(expected));
    // The transfer is over: a further block has no begin to belong to.
    EXPECT_EQ(board.send_block(LOADER_OP_FLASH_DATA, block, 1).reason, STUB_ERR_NOT_STARTED);
}

}  // namespace
}  // namespace tovask::stubtest
