// Flash writes through the stub core: plain and compressed, the erase they do, and the digest.
#include <gtest/gtest.h>

#include "stub/fake_board.h"

namespace tovask::stubtest {
namespace {

// Copies `len` bytes of the fake flash starting at `offset`. The caller keeps `offset + len`
// within `board.flash`.
Bytes flash_range(const FakeBoard& board, uint32_t offset, size_t len) {
    return Bytes(board.flash.begin() + offset, board.flash.begin() + offset + len);
}

// Both counters accumulate over the board's whole life, so this check belongs after all the writes
// under test.
void expect_clean_hardware_use(const FakeBoard& board) {
    EXPECT_EQ(board.programmed_unerased, 0u) << "bytes programmed over flash that was not erased";
    EXPECT_EQ(board.misaligned_calls, 0u) << "flash calls breaking the alignment contract";
}

// Starting the stub sends exactly one SLIP frame: 0xC0 delimiters around the four ASCII bytes, and
// nothing else.
TEST(StubGreeting, IsOneFrameHoldingExactlyOhai) {
    FakeBoard board;
    stub_start(&board.state());
    EXPECT_EQ(board.uart_out, (Bytes{0xC0, 'O', 'H', 'A', 'I', 0xC0}));
}

TEST(StubFlashWrite, PlainWriteLandsAndItsDigestMatches) {
    FakeBoard board;
    board.split_input = true;
    Bytes data = random_bytes(40000, 7);
    ASSERT_TRUE(board.write_plain(0x10000, data).ok());
    EXPECT_EQ(flash_range(board, 0x10000, data.size()), data);
    // The rest of the last sector is erased, the next sector untouched.
    EXPECT_EQ(flash_range(board, 0x10000 + 40000, 0x1A000 - 0x10000 - 40000), Bytes(0x1A000 - 0x10000 - 40000, 0xFF));
    // 0xA5 is the value the fake flash holds where nothing erased or wrote it. The first byte of
    // the next sector must keep it.
    EXPECT_EQ(board.flash[0x1A000], 0xA5);
    expect_clean_hardware_use(board);

    // The digest request takes the offset and the length, followed by two zero words.
    Response md5 = board.command(LOADER_OP_SPI_FLASH_MD5, words({0x10000, 40000, 0, 0}));
    ASSERT_TRUE(md5.ok());
    EXPECT_EQ(md5.payload, md5_of(data));
}

// Neither 0x3002 nor 0x9003 is sector-aligned, and 5001 is odd. The stub must erase whole sectors
// and still program only aligned pieces, as `expect_clean_hardware_use` checks.
TEST(StubFlashWrite, UnalignedOffsetAndOddSizeKeepNeighboursAndAlignment) {
    FakeBoard board;
    Bytes data = compressible_bytes(5001, 3);
    ASSERT_TRUE(board.write_plain(0x3002, data).ok());
    ASSERT_TRUE(board.write_deflate(0x9003, data).ok());
    EXPECT_EQ(flash_range(board, 0x3002, data.size()), data);
    EXPECT_EQ(flash_range(board, 0x9003, data.size()), data);
    EXPECT_EQ(flash_range(board, 0x3000, 2), (Bytes{0xFF, 0xFF}));  // erased sector head
    EXPECT_EQ(flash_range(board, 0x9000, 3), (Bytes{0xFF, 0xFF, 0xFF}));
    // The byte just before the first erased sector stays untouched, so the erase starts at 0x3000
    // and not earlier.
    EXPECT_EQ(board.flash[0x2FFF], 0xA5);
    expect_clean_hardware_use(board);
}

// 0x20000 bytes from 0x1000 end at 0x21000. Fifteen sectors, 0x1000 to 0xF000, reach the 64 KiB
// boundary. One block erase covers 0x10000 to 0x1FFFF, and a last sector covers 0x20000 to
// 0x20FFF.
TEST(StubFlashWrite, ErasesSectorsUpToABlockBoundaryThenWholeBlocks) {
    FakeBoard board;
    ASSERT_TRUE(board.write_deflate(0x1000, compressible_bytes(0x20000, 1)).ok());
    std::vector<std::pair<char, uint32_t>> expected;
    for (uint32_t a = 0x1000; a < 0x10000; a += 0x1000) {
        expected.emplace_back('s', a);
    }
    expected.emplace_back('b', 0x10000);
    expected.emplace_back('s', 0x20000);
    EXPECT_EQ(board.erases, expected);
}

TEST(StubFlashWrite, CompressedWriteOfSeveralBlocksMatchesAndDigests) {
    FakeBoard board;
    board.split_input = true;
    // 150000 + 40000 + 70000 = 260000 bytes, mixing compressible, random and zero data across
    // several 64 KiB blocks from 0x20000.
    Bytes data = concat({compressible_bytes(150000, 4), random_bytes(40000, 4), Bytes(70000, 0)});
    ASSERT_TRUE(board.write_deflate(0x20000, data).ok());
    EXPECT_EQ(flash_range(board, 0x20000, data.size()), data);
    expect_clean_hardware_use(board);
    Response md5 = board.command(LOADER_OP_SPI_FLASH_MD5, words({0x20000, uint32_t(data.size()), 0, 0}));
    EXPECT_EQ(md5.payload, md5_of(data));
}

TEST(StubFlashWrite, StoredBlocksFromLevelZeroInflate) {
    FakeBoard board;
    Bytes data = random_bytes(70000, 12);
    // Level 0 makes zlib emit stored blocks only, so the inflater's stored path carries all 70000
    // bytes.
    ASSERT_TRUE(board.write_deflate(0, data, 0).ok());
    EXPECT_EQ(flash_range(board, 0, data.size()), data);
}

// The stream inflates to 30000 bytes. Announcing 20000 overflows the announced size mid-stream,
// while announcing 30004 leaves the range 4 bytes short when the stream ends.
TEST(StubFlashWrite, CompressedStreamLongerOrShorterThanAnnouncedFails) {
    Bytes data = compressible_bytes(30000, 5);
    Bytes stream = zlib_compress(data, 9);
    struct Case {
        const char* what;
        uint32_t announced;
        uint8_t reason;
    };
    for (const Case& c : {Case{"more output than announced", 20000, STUB_ERR_TOO_MUCH_DATA},
                          Case{"less output than announced", 30004, STUB_ERR_INFLATE_SHORT}}) {
        FakeBoard board;
        // The begin words are the uncompressed size, the block count, the block size and the flash
        // offset.
        ASSERT_TRUE(board.command(LOADER_OP_FLASH_DEFL_BEGIN, words({c.announced, 1, 0x4000, 0})).ok());
        Response r = board.send_block(LOADER_OP_FLASH_DEFL_DATA, stream, 0);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(r.reason, c.reason) << c.what;
    }
}

TEST(StubFlashWrite, CorruptCompressedDataIsRefused) {
    FakeBoard board;
    Bytes stream = zlib_compress(compressible_bytes(30000, 5), 9);
    // The last four bytes of a zlib stream are the Adler-32, so this byte lies inside it. The
    // inflated data is intact and only the check fails.
    stream[stream.size() - 2] ^= 0x40;  // inside the Adler-32 trailer
    ASSERT_TRUE(board.command(LOADER_OP_FLASH_DEFL_BEGIN, words({30000, 1, 0x4000, 0})).ok());
    Response r = board.send_block(LOADER_OP_FLASH_DEFL_DATA, stream, 0);
    EXPECT_EQ(r.reason, STUB_ERR_INFLATE_CHECKSUM);
}

// Each test starts with a plain write begun for 0x8000 bytes in 2 blocks of 0x4000 at offset
// 0x1000.
class StubBlockChecks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(board.command(LOADER_OP_FLASH_BEGIN, words({0x8000, 2, 0x4000, 0x1000})).ok());
    }
    FakeBoard board;
    Bytes block = random_bytes(0x4000, 2);
};

// The failed block leaves the expected sequence at 0, so resending the same block with its correct
// checksum succeeds.
TEST_F(StubBlockChecks, BadChecksumFailsAndTheBlockCanBeSentAgain) {
    Response r = board.command(LOADER_OP_FLASH_DATA, concat({words({0x4000, 0, 0, 0}), block}),
                               FakeBoard::block_checksum(block) ^ 0x01);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.reason, STUB_ERR_BAD_CHECKSUM);
    EXPECT_TRUE(board.send_block(LOADER_OP_FLASH_DATA, block, 0).ok());
}

// Only the next expected sequence number is accepted. 1 before 0 fails, a repeated 0 fails, and 2
// fails because only two blocks were announced.
TEST_F(StubBlockChecks, SequenceOutOfOrderOrBeyondTheAnnouncedBlocksFails) {
    EXPECT_EQ(board.send_block(LOADER_OP_FLASH_DATA, block, 1).reason, STUB_ERR_BAD_SEQUENCE);
    EXPECT_TRUE(board.send_block(LOADER_OP_FLASH_DATA, block, 0).ok());
    EXPECT_EQ(board.send_block(LOADER_OP_FLASH_DATA, block, 0).reason, STUB_ERR_BAD_SEQUENCE);
    EXPECT_TRUE(board.send_block(LOADER_OP_FLASH_DATA, block, 1).ok());
    EXPECT_EQ(board.send_block(LOADER_OP_FLASH_DATA, block, 2).reason, STUB_ERR_BAD_SEQUENCE);
}

TEST_F(StubBlockChecks, BlockLengthMustMatchItsHeaderAndTheBlockSize) {
    // The header claims 0x3000 bytes while 0x4000 follow.
    Response lying = board.command(LOADER_OP_FLASH_DATA, concat({words({0x3000, 0, 0, 0}), block}),
                                   FakeBoard::block_checksum(block));
    EXPECT_EQ(lying.reason, STUB_ERR_BAD_LENGTH);
    FakeBoard small;
    // A begin with 8 blocks of 0x1000 makes the 0x4000-byte block too large for the announced
    // block size.
    ASSERT_TRUE(small.command(LOADER_OP_FLASH_BEGIN, words({0x8000, 8, 0x1000, 0})).ok());
    EXPECT_EQ(small.send_block(LOADER_OP_FLASH_DATA, block, 0).reason, STUB_ERR_BAD_LENGTH);
}

TEST_F(StubBlockChecks, CompressedDataDuringAPlainWriteIsNotStarted) {
    // The range was begun as a plain write, so compressed data is refused as if nothing had begun.
    EXPECT_EQ(board.send_block(LOADER_OP_FLASH_DEFL_DATA, block, 0).reason, STUB_ERR_NOT_STARTED);
}

TEST(StubFlashEnd, RebootRequestStaysInTheLoaderAfterTheAnswer) {
    FakeBoard board;
    ASSERT_TRUE(board.command(LOADER_OP_FLASH_BEGIN, words({0, 0, 0x4000, 0})).ok());
    // An end flag of 1 leaves `stayed_in_loader` false even after polling. A flag of 0, below,
    // sets it only once the core is polled after the answer, and the app is not started.
    ASSERT_TRUE(board.command(LOADER_OP_FLASH_DEFL_END, words({1})).ok());
    board.poll_until_idle();
    EXPECT_FALSE(board.stayed_in_loader);

    ASSERT_TRUE(board.command(LOADER_OP_FLASH_BEGIN, words({0, 0, 0x4000, 0})).ok());
    ASSERT_TRUE(board.command(LOADER_OP_FLASH_END, words({0})).ok());
    EXPECT_FALSE(board.stayed_in_loader) << "hook ran before the answer was out";
    board.poll_until_idle();
    EXPECT_TRUE(board.stayed_in_loader);
    EXPECT_FALSE(board.app_started);
}

TEST(StubFlashWrite, AnEmptyRangeErasesNothing) {
    FakeBoard board;
    // The range holds zero bytes at 0x1002. The block is still accepted, but nothing is erased and
    // the byte at the offset keeps its untouched value.
    ASSERT_TRUE(board.command(LOADER_OP_FLASH_BEGIN, words({0, 1, 0x4000, 0x1002})).ok());
    ASSERT_TRUE(board.send_block(LOADER_OP_FLASH_DATA, Bytes(0x4000, 0xFF), 0).ok());
    ASSERT_TRUE(board.command(LOADER_OP_FLASH_END, words({1})).ok());
    EXPECT_TRUE(board.erases.empty());
    EXPECT_EQ(board.flash[0x1002], 0xA5);
}

TEST(StubFlashEnd, EndingAHalfWrittenRangeProgramsWhatArrived) {
    FakeBoard board;
    // 0x1002 bytes are 1024 whole words plus 2 bytes. Ending after one of three announced blocks
    // must still program those last 2 bytes, without misaligned calls.
    Bytes block = random_bytes(0x1002, 9);  // leaves two bytes staged past a whole word
    ASSERT_TRUE(board.command(LOADER_OP_FLASH_BEGIN, words({0x3000, 3, 0x1002, 0})).ok());
    ASSERT_TRUE(board.send_block(LOADER_OP_FLASH_DATA, block, 0).ok());
    ASSERT_TRUE(board.command(LOADER_OP_FLASH_END, words({1})).ok());
    EXPECT_EQ(flash_range(board, 0, block.size()), block);
    expect_clean_hardware_use(board);
}

}  // namespace
}  // namespace tovask::stubtest
