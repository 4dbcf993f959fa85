// Baud change, erase, geometry, attach, registers, RAM download and starting the application.
#include <gtest/gtest.h>

#include "stub/fake_board.h"

namespace tovask::stubtest {
namespace {

TEST(StubBaudChange, IsAnsweredAtTheOldRateBeforeSwitching) {
    FakeBoard board;
    // The words are the new rate, then the current one.
    Response r = board.command(LOADER_OP_CHANGE_BAUDRATE, words({921600, 115200}));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(board.baud, 115200u) << "switched inside the request, before the answer could leave";
    board.poll_until_idle();
    // The answer leaves at the old rate and the switch happens only on the next poll, so the host
    // can read it before changing its own rate.
    EXPECT_EQ(board.events, (std::vector<std::string>{"uart@115200", "baud 921600"}));
    // A new rate of zero is refused.
    EXPECT_EQ(board.command(LOADER_OP_CHANGE_BAUDRATE, words({0, 921600})).reason, STUB_ERR_BAD_PARAMETER);
}

TEST(StubErase, RegionMustBeSectorAlignedAndInsideTheFlash) {
    FakeBoard board;
    struct Case {
        uint32_t offset, size;
        uint8_t reason;
    };
    // The last case overflows: 0xFFFFF000 plus 0x2000 wraps to 0x1000 in 32 bits, yet it must
    // still be refused as out of range.
    for (const Case& c : {Case{0x1001, 0x1000, STUB_ERR_MISALIGNED}, Case{0x1000, 0x800, STUB_ERR_MISALIGNED},
                          Case{FakeBoard::kFlashSize - 0x1000, 0x2000, STUB_ERR_OUT_OF_RANGE},
                          Case{0xFFFFF000u, 0x2000, STUB_ERR_OUT_OF_RANGE}}) {
        Response r = board.command(LOADER_OP_ERASE_REGION, words({c.offset, c.size}));
        EXPECT_EQ(r.status, 1) << std::hex << c.offset << " " << c.size;
        EXPECT_EQ(r.reason, c.reason) << std::hex << c.offset << " " << c.size;
    }
    // None of the refused requests issued any erase.
    EXPECT_TRUE(board.erases.empty());
}

TEST(StubErase, RegionUsesBlocksWhereItCanAndTouchesNothingElse) {
    FakeBoard board;
    // 0xF000 to 0x21000 is one sector below the 64 KiB boundary, the whole block at 0x10000 and
    // one sector at 0x20000.
    ASSERT_TRUE(board.command(LOADER_OP_ERASE_REGION, words({0xF000, 0x12000})).ok());
    EXPECT_EQ(board.erases, (std::vector<std::pair<char, uint32_t>>{{'s', 0xF000}, {'b', 0x10000}, {'s', 0x20000}}));
    // The bytes on either side of the region keep their fill, while both ends inside are erased.
    EXPECT_EQ(board.flash[0xEFFF], 0xA5);
    EXPECT_EQ(board.flash[0xF000], 0xFF);
    EXPECT_EQ(board.flash[0x20FFF], 0xFF);
    EXPECT_EQ(board.flash[0x21000], 0xA5);
}

TEST(StubErase, ChipEraseClearsEverything) {
    FakeBoard board;
    ASSERT_TRUE(board.command(LOADER_OP_ERASE_FLASH, {}).ok());
    EXPECT_EQ(board.flash, Bytes(FakeBoard::kFlashSize, 0xFF));
}

TEST(StubSetParams, RecordsTheGeometryAndBoundsLaterRequests) {
    FakeBoard board;
    // This records a total size of 0x100000 and a page size of 0x100.
    ASSERT_TRUE(board.command(LOADER_OP_SPI_SET_PARAMS, words({0, 0x100000, 0x10000, 0x1000, 0x100, 0xFFFF})).ok());
    ASSERT_TRUE(board.geometry.has_value());
    EXPECT_EQ(board.geometry->total_size, 0x100000u);
    EXPECT_EQ(board.geometry->page_size, 0x100u);
    // The words are size, blocks, block size and offset: 0x1001 bytes at 0xFF000 end one byte past
    // the recorded 1 MiB, while 0x1000 bytes end exactly at it.
    EXPECT_EQ(board.command(LOADER_OP_FLASH_BEGIN, words({0x1001, 1, 0x4000, 0xFF000})).reason, STUB_ERR_OUT_OF_RANGE);
    EXPECT_TRUE(board.command(LOADER_OP_FLASH_BEGIN, words({0x1000, 1, 0x4000, 0xFF000})).ok());
    // An MD5 starting at the recorded size is out of range even for one byte.
    EXPECT_EQ(board.command(LOADER_OP_SPI_FLASH_MD5, words({0x100000, 1, 0, 0})).reason, STUB_ERR_OUT_OF_RANGE);
    EXPECT_EQ(board.command(LOADER_OP_SPI_SET_PARAMS, words({0, 0, 0x10000, 0x1000, 0x100, 0xFFFF})).reason,
              STUB_ERR_BAD_PARAMETER);
}

TEST(StubSpiAttach, TakesThePinWordAlone) {
    FakeBoard board;
    // Attach takes exactly one 4-byte word; five bytes are refused as a bad length.
    ASSERT_TRUE(board.command(LOADER_OP_SPI_ATTACH, words({0x0C3AB})).ok());
    EXPECT_EQ(board.attached_pins, 0x0C3ABu);
    EXPECT_EQ(board.command(LOADER_OP_SPI_ATTACH, Bytes(5, 0)).reason, STUB_ERR_BAD_LENGTH);
}

TEST(StubRegisters, MaskedWriteKeepsUnmaskedBitsThenWaits) {
    FakeBoard board;
    board.registers[0x60000010] = 0xFFFF0000;
    // The words are address, value, mask and delay: (0xFFFF0000 with the masked bits cleared) or
    // (0x1234 and 0xFF00) gives 0xFFFF1200.
    ASSERT_TRUE(board.command(LOADER_OP_WRITE_REG, words({0x60000010, 0x1234, 0xFF00, 5})).ok());
    EXPECT_EQ(board.registers[0x60000010], 0xFFFF1200u);
    // The delay runs before the answer goes out.
    EXPECT_EQ(board.events.back(), "uart@115200");
    EXPECT_EQ(board.events[board.events.size() - 2], "delay 5");

    Response read = board.command(LOADER_OP_READ_REG, words({0x60000010}));
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value, 0xFFFF1200u);
    // A register read carries its value in the header and no payload.
    EXPECT_TRUE(read.payload.empty());

    EXPECT_EQ(board.command(LOADER_OP_READ_REG, words({0x60000011})).reason, STUB_ERR_MISALIGNED);
    // 0x10 is aligned but refused as not a register.
    EXPECT_EQ(board.command(LOADER_OP_READ_REG, words({0x10})).reason, STUB_ERR_REGISTER);
    EXPECT_EQ(board.command(LOADER_OP_WRITE_REG, words({0x10, 1, 0xFFFFFFFF, 0})).reason, STUB_ERR_REGISTER);
}

TEST(StubRamDownload, LoadsBlocksThenJumpsAfterTheAnswer) {
    FakeBoard board;
    Bytes code = random_bytes(10000, 3);
    // 10000 bytes in blocks of 0x1800 are one full block and one of 3856 bytes.
    ASSERT_TRUE(board.command(LOADER_OP_MEM_BEGIN, words({10000, 2, 0x1800, 0x40100000})).ok());
    ASSERT_TRUE(board.send_block(LOADER_OP_MEM_DATA, Bytes(code.begin(), code.begin() + 0x1800), 0).ok());
    // Sending sequence number 0 a second time is refused as out of order.
    EXPECT_EQ(board.send_block(LOADER_OP_MEM_DATA, Bytes(code.begin() + 0x1800, code.end()), 0).reason,
              STUB_ERR_BAD_SEQUENCE);
    ASSERT_TRUE(board.send_block(LOADER_OP_MEM_DATA, Bytes(code.begin() + 0x1800, code.end()), 1).ok());
    ASSERT_TRUE(board.command(LOADER_OP_MEM_END, words({0, 0x40100010})).ok());
    // The jump waits until the next poll, after the answer has been sent.
    EXPECT_FALSE(board.jumped_to.has_value());
    board.poll_until_idle();
    EXPECT_EQ(board.jumped_to, 0x40100010u);
    Bytes loaded;
    for (uint32_t i = 0; i < code.size(); ++i) {
        loaded.push_back(board.ram[0x40100000 + i]);
    }
    EXPECT_EQ(loaded, code);
}

TEST(StubRamDownload, RefusedRangesExcessDataAndNoJumpWithFlagOne) {
    FakeBoard board;
    ASSERT_TRUE(board.command(LOADER_OP_MEM_BEGIN, words({100, 1, 0x1800, 0x3FFE0000})).ok());
    // The begin was accepted, but writing into this RAM range is refused.
    EXPECT_EQ(board.send_block(LOADER_OP_MEM_DATA, Bytes(100, 1), 0).reason, STUB_ERR_RAM_WRITE);
    ASSERT_TRUE(board.command(LOADER_OP_MEM_BEGIN, words({100, 1, 0x1800, 0x3FFF0000})).ok());
    // 101 bytes exceed the 100 declared at begin.
    EXPECT_EQ(board.send_block(LOADER_OP_MEM_DATA, Bytes(101, 1), 0).reason, STUB_ERR_TOO_MUCH_DATA);
    // A flag of 1 ends the download without jumping.
    ASSERT_TRUE(board.command(LOADER_OP_MEM_END, words({1, 0})).ok());
    board.poll_until_idle();
    EXPECT_FALSE(board.jumped_to.has_value());
}

TEST(StubRunUserCode, StartsTheApplicationWithoutAnswering) {
    FakeBoard board;
    board.send_request(LOADER_OP_RUN_USER_CODE, {});
    // Nothing is written and the stub stays busy until it is polled, which then starts the
    // application.
    EXPECT_TRUE(board.uart_out.empty());
    EXPECT_TRUE(stub_busy(&board.state()));
    board.poll_until_idle();
    EXPECT_TRUE(board.app_started);
    EXPECT_TRUE(board.uart_out.empty());
}

}  // namespace
}  // namespace tovask::stubtest
