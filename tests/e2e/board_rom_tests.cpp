// The ROM loader of each chip family, end to end through the board's pseudo-terminal.

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "tests/e2e/board_client.h"
#include "tests/e2e/board_process.h"
#include "tests/e2e/board_spi.h"
#include "tests/e2e/board_temp_dir.h"

namespace tovask::test {
namespace {

struct ChipCase {
  std::string chip;
  std::uint32_t date_code;
  std::size_t status_bytes;
  std::string fuse_option;
  std::uint32_t fuse_base;
  std::vector<std::uint32_t> fuses;
  SpiRegisters spi;
  // One 1 KiB block written at 0x1000 with the erase size a host sends: the ESP8266 ROM
  // erases twice the sectors asked for up to the next 64 KiB boundary, the ESP32 ROM one.
  std::uint32_t erase_size_sent;
  std::size_t erased_end;
  // Data bytes of a flash begin: the four words, and on the ESP32-C3 the encrypted-write word.
  std::size_t flash_begin_bytes;
  // The chip id in the answer to the security-information request; none: the ROM refuses it.
  std::optional<std::uint32_t> security_chip_id;
  // More fixed words (address, value) beyond the one at 0x60000078.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> fixed_words;
};

const ChipCase ESP8266{"esp8266", 0x00062000, 2, "--otp", 0x3FF00050,
                       {0x11223344, 0x55667788, 0x00010000, 0xAABBCCDD}, {0x60000200, 0x40, false},
                       0x1000, 0x3000, 16, std::nullopt, {}};
const ChipCase ESP32{"esp32", 0x15122500, 4, "--efuse", 0x6001A000,
                     {1, 2, 3, 4, 5, 6, 7}, {0x60002000, 0x80, true},
                     0x400, 0x2000, 16, std::nullopt, {}};
// 0x60000078 is the UART's CLK_CONF on the C3, not a date code.
const ChipCase ESP32C3{"esp32c3", 0x03701000, 4, "--efuse", 0x60008844,
                       {1, 2, 3, 4, 5, 6}, {0x60002000, 0x58, true, 0x18},
                       0x400, 0x2000, 20, 5, {{0x6000007C, 0x02008270}, {0x40001000, 0x1B31506F}}};

// A flash begin in the chip's form: size, blocks, block size, offset (and encrypted: 0).
Bytes flash_begin(const ChipCase& chip, std::uint32_t size, std::uint32_t blocks, std::uint32_t block_size,
                  std::uint32_t offset) {
  Bytes data = pack_u32le({size, blocks, block_size, offset});
  if (chip.flash_begin_bytes > data.size()) data.resize(chip.flash_begin_bytes, 0);
  return data;
}

Bytes failed_status(std::size_t n, std::uint8_t code) {
  Bytes status(n, 0);
  status[0] = 0x01;
  status[1] = code;
  return status;
}

void PrintTo(const ChipCase& c, std::ostream* out) { *out << c.chip; }

std::string join(const std::vector<std::uint32_t>& words) {
  std::string text;
  for (auto w : words) text += (text.empty() ? "" : ",") + std::to_string(w);
  return text;
}

Bytes ok_status(std::size_t n) { return Bytes(n, 0); }

class BoardRom : public ::testing::TestWithParam<ChipCase> {
 protected:
  BoardProcess start(std::vector<std::string> more = {}) {
    std::vector<std::string> args{"--chip", GetParam().chip};
    args.insert(args.end(), more.begin(), more.end());
    return BoardProcess(args);
  }
};

TEST_P(BoardRom, SyncIsAnsweredEightTimesAndTheDateCodeNamesTheChip) {
  BoardProcess board = start();
  ASSERT_FALSE(board.port().empty());
  BoardClient client(board.port());
  client.send(0x08, BoardClient::sync_data());
  for (int i = 0; i < 8; ++i) {
    auto r = client.read_response();
    ASSERT_TRUE(r) << "answer " << i;
    EXPECT_EQ(r->op, 0x08);
    EXPECT_EQ(r->data, ok_status(GetParam().status_bytes));
  }
  EXPECT_FALSE(client.read_frame(0.2)) << "a ninth answer";
  auto date = client.command(0x0A, pack_u32le({0x60000078}));
  ASSERT_TRUE(date);
  EXPECT_EQ(date->value, GetParam().date_code);
  EXPECT_EQ(date->data, ok_status(GetParam().status_bytes));
}

TEST_P(BoardRom, FuseWordsReadBackAsGivenAndIgnoreWrites) {
  const auto& chip = GetParam();
  BoardProcess board = start({chip.fuse_option, join(chip.fuses)});
  BoardClient client(board.port());
  client.write_reg(chip.fuse_base, 0xFFFFFFFF);
  for (std::size_t n = 0; n < chip.fuses.size(); ++n)
    EXPECT_EQ(client.read_reg(chip.fuse_base + 4 * static_cast<std::uint32_t>(n)), chip.fuses[n]) << "word " << n;
}

TEST_P(BoardRom, SpiUserCommandsReadTheJedecIdAndKeepTheStatusRegisters) {
  const auto& chip = GetParam();
  BoardProcess board = start({"--jedec-id", "0x1840C8"});
  BoardClient client(board.port());
  EXPECT_EQ(spi_command(client, chip.spi, 0x9F, {}, 24) & 0xFFFFFF, 0x1840C8u);

  // A 16-bit status write needs a write enable, which it consumes.
  spi_command(client, chip.spi, 0x01, Bytes{0x1C, 0x02});
  EXPECT_EQ(spi_command(client, chip.spi, 0x35, {}, 8) & 0xFF, 0x00u) << "written without write enable";
  spi_command(client, chip.spi, 0x06);
  EXPECT_EQ(spi_command(client, chip.spi, 0x05, {}, 8) & 0x02, 0x02u) << "write-enable latch";
  spi_command(client, chip.spi, 0x01, Bytes{0x1C, 0x02});
  EXPECT_EQ(spi_command(client, chip.spi, 0x05, {}, 8) & 0xFF, 0x1Cu);
  EXPECT_EQ(spi_command(client, chip.spi, 0x35, {}, 8) & 0xFF, 0x02u);
  spi_command(client, chip.spi, 0x06);
  spi_command(client, chip.spi, 0x11, Bytes{0x60});
  EXPECT_EQ(spi_command(client, chip.spi, 0x15, {}, 8) & 0xFF, 0x60u);
}

TEST_P(BoardRom, CommandsTheRomLacksFailWithItsStatusLength) {
  const auto& chip = GetParam();
  BoardProcess board = start();
  BoardClient client(board.port());
  Bytes failed(chip.status_bytes, 0);
  failed[0] = 0x01;
  failed[1] = 0x05;
  for (std::uint8_t op : {std::uint8_t{0xD0}, std::uint8_t{0xD2}, std::uint8_t{0x42}}) {
    auto r = client.command(op, {});
    ASSERT_TRUE(r) << int(op);
    EXPECT_EQ(r->op, op);
    EXPECT_EQ(r->data, failed) << int(op);
  }
  // Compressed writes and MD5 exist only in the ESP32 and ESP32-C3 ROMs.
  auto md5 = client.command(0x13, pack_u32le({0, 0x1000, 0, 0}));
  ASSERT_TRUE(md5);
  if (chip.chip == "esp8266") {
    EXPECT_EQ(md5->data, failed);
  } else {
    ASSERT_EQ(md5->data.size(), 32u + 4u);
    EXPECT_EQ(std::string(md5->data.begin(), md5->data.begin() + 32), "6ae59e64850377ee5470c854761551ea");
  }
}

TEST_P(BoardRom, FlashWriteWithTheRomsEraseIsPersistedInTheImage) {
  const auto& chip = GetParam();
  TempDir dir;
  std::string image = dir.file("flash.bin");
  write_file(image, Bytes(0x10000, 0x00));  // shorter than the flash: extended with 0xFF
  BoardProcess board = start({"--flash", image, "--flash-size", "1MB"});
  BoardClient client(board.port());
  Bytes block(1024);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);

  auto begin = client.command(0x02, flash_begin(chip, chip.erase_size_sent, 1, 1024, 0x1000));
  ASSERT_TRUE(begin);
  EXPECT_EQ(begin->data, ok_status(chip.status_bytes));
  Bytes bad_check = pack_u32le({1024, 0, 0, 0});
  append(bad_check, block);
  auto rejected = client.command(0x03, bad_check, 0x12);
  ASSERT_TRUE(rejected);
  EXPECT_EQ(rejected->data[0], 0x01) << "a block with a wrong checksum";
  auto data = client.block(0x03, 0, block);
  ASSERT_TRUE(data);
  EXPECT_EQ(data->data, ok_status(chip.status_bytes));
  auto end = client.command(0x04, pack_u32le({1}));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->data, ok_status(chip.status_bytes));
  EXPECT_TRUE(client.unanswered(0x0A, pack_u32le({0x60000078}))) << "the ROM left its loader for the firmware";
  client.close();
  EXPECT_EQ(board.stop(), 0);

  Bytes flash = read_file(image);
  ASSERT_EQ(flash.size(), 1u << 20);
  EXPECT_EQ(Bytes(flash.begin() + 0x1000, flash.begin() + 0x1400), block);
  for (std::size_t at : {std::size_t{0}, std::size_t{0xFFF}, chip.erased_end, std::size_t{0xFFFF}})
    EXPECT_EQ(flash[at], 0x00) << "not erased at " << at;
  for (std::size_t at : {std::size_t{0x1400}, chip.erased_end - 1})
    EXPECT_EQ(flash[at], 0xFF) << "erased at " << at;
  EXPECT_EQ(flash[0x10000], 0xFF) << "extension";
}

TEST_P(BoardRom, ClosingThePortResetsTheBoardIntoItsRom) {
  BoardProcess board = start();
  for (int round = 0; round < 3; ++round) {
    BoardClient client(board.port());
    ASSERT_TRUE(client.command(0x08, BoardClient::sync_data())) << "round " << round;
    while (client.read_frame(0.1)) {
    }
    ASSERT_EQ(client.read_reg(0x60000078), GetParam().date_code);
    // Leave the loader: the board answers nothing more until the port is closed.
    ASSERT_TRUE(client.command(0x04, pack_u32le({0})));
    EXPECT_TRUE(client.unanswered(0x0A, pack_u32le({0x60000078})));
  }
}

TEST_P(BoardRom, TheSecurityInformationRequestIsAnsweredOnlyByTheRomsThatKnowIt) {
  const auto& chip = GetParam();
  BoardProcess board = start();
  BoardClient client(board.port());
  auto r = client.command(0x14, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->op, 0x14);
  if (!chip.security_chip_id) {
    EXPECT_EQ(r->data, failed_status(chip.status_bytes, 0x05));
    // The refusal leaves the loader as it was.
    EXPECT_EQ(client.read_reg(0x60000078), chip.date_code);
    return;
  }
  // Flags, flash encryption count, seven key purposes, chip id, ECO version; then the status.
  ASSERT_EQ(r->data.size(), 20u + chip.status_bytes);
  EXPECT_EQ(get_u32le(r->data, 0), 0u) << "flags";
  EXPECT_EQ(Bytes(r->data.begin() + 4, r->data.begin() + 12), Bytes(8, 0)) << "crypt count and key purposes";
  EXPECT_EQ(get_u32le(r->data, 12), *chip.security_chip_id);
  EXPECT_EQ(get_u32le(r->data, 16), 0u) << "ECO version";
  EXPECT_EQ(Bytes(r->data.begin() + 20, r->data.end()), ok_status(chip.status_bytes));
  // The request carries no data.
  auto with_data = client.command(0x14, pack_u32le({0}));
  ASSERT_TRUE(with_data);
  EXPECT_EQ(with_data->data, failed_status(chip.status_bytes, 0x05));
}

TEST_P(BoardRom, FlashBeginTakesTheRomsOwnLength) {
  const auto& chip = GetParam();
  BoardProcess board = start();
  BoardClient client(board.port());
  for (std::uint8_t op : {std::uint8_t{0x02}, std::uint8_t{0x10}}) {
    SCOPED_TRACE(int(op));
    if (op == 0x10 && chip.chip == "esp8266") continue;  // no compressed writes in that ROM
    for (std::size_t length : {std::size_t{16}, std::size_t{20}}) {
      Bytes data = pack_u32le({0x1000, 1, 0x400, 0x8000});
      data.resize(length, 0);
      auto r = client.command(op, data);
      ASSERT_TRUE(r) << length;
      EXPECT_EQ(r->data, length == chip.flash_begin_bytes ? ok_status(chip.status_bytes)
                                                          : failed_status(chip.status_bytes, 0x05))
          << length << " bytes";
    }
    if (chip.flash_begin_bytes == 20) {
      // The board writes nothing encrypted.
      auto encrypted = client.command(op, pack_u32le({0x1000, 1, 0x400, 0x8000, 1}));
      ASSERT_TRUE(encrypted);
      EXPECT_EQ(encrypted->data, failed_status(chip.status_bytes, 0x06));
    }
  }
}

TEST_P(BoardRom, IdentityWordsReadTheFamilysValuesAndIgnoreWrites) {
  const auto& chip = GetParam();
  BoardProcess board = start();
  BoardClient client(board.port());
  std::vector<std::pair<std::uint32_t, std::uint32_t>> words{{0x60000078, chip.date_code}};
  words.insert(words.end(), chip.fixed_words.begin(), chip.fixed_words.end());
  for (const auto& [addr, value] : words) {
    client.write_reg(addr, ~value);
    EXPECT_EQ(client.read_reg(addr), value) << std::hex << addr;
  }
}

// Asked for n sectors, the ESP8266 ROM erases n plus the smaller of n and the sectors left
// up to the next 64 KiB boundary.
TEST(BoardEsp8266Rom, FlashBeginErasesTheSectorsUpToTheBlockBoundaryTwice) {
  struct Case {
    std::uint32_t offset, erase_size, erased_from, erased_to;
  };
  const Case cases[] = {
      {0x0F000, 0x1000, 0x0F000, 0x11000},  // one sector left in the block: 1 + 1
      {0x23000, 0x3000, 0x23000, 0x29000},  // 3 sectors, 13 left in the block: 3 + 3
      {0x30000, 0x14000, 0x30000, 0x54000},  // 20 sectors from a block start: 20 + 16
  };
  TempDir dir;
  std::string image = dir.file("flash.bin");
  write_file(image, Bytes(1u << 20, 0x00));
  BoardProcess board({"--chip", "esp8266", "--flash", image, "--flash-size", "1MB"});
  BoardClient client(board.port());
  for (const auto& c : cases) {
    auto r = client.command(0x02, pack_u32le({c.erase_size, 0, 0x400, c.offset}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->data, Bytes(2, 0));
  }
  client.close();
  EXPECT_EQ(board.stop(), 0);
  Bytes flash = read_file(image);
  ASSERT_EQ(flash.size(), 1u << 20);
  for (const auto& c : cases) {
    EXPECT_EQ(flash[c.erased_from - 1], 0x00) << std::hex << c.offset;
    EXPECT_EQ(flash[c.erased_from], 0xFF) << std::hex << c.offset;
    EXPECT_EQ(flash[c.erased_to - 1], 0xFF) << std::hex << c.offset;
    EXPECT_EQ(flash[c.erased_to], 0x00) << std::hex << c.offset;
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, BoardRom, ::testing::Values(ESP8266, ESP32, ESP32C3),
                         [](const auto& test_case) { return test_case.param.chip; });

}  // namespace
}  // namespace tovask::test
