/*
 * Exercises the flash-writing path. It covers the ESP8266 ROM's erase-size correction and begin
 * erase plan, and the begin and deflate-begin payloads of each loader. It also covers the
 * flash_block header and failure text, MD5 answers in raw and hex form, and flash-size name
 * parsing. A FakeRom records every request, and tests read the payload after the 8-byte header.
 * Where the stub or another chip behaves differently, the same call is repeated on it to show the
 * contrast.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "support/capture_output.h"
#include "engine/loader/chip_esp32.h"
#include "engine/loader/chip_esp32c3.h"
#include "engine/loader/chip_esp8266.h"
#include "engine/loader/capability_guards.h"
#include "engine/loader/errors.h"
#include "engine/loader/stub_loaders.h"
#include "support/expect_fatal.h"
#include "support/fake_rom.h"

namespace tovask {
namespace {

using tovask::testing::thrown_text;

using testing::FakePort;
using testing::FakeRom;

// Strips the 8-byte command header; the request must hold at least that many bytes.
Bytes payload_of(const Bytes& request) { return Bytes(request.begin() + 8, request.end()); }

// Offset given in 4096-byte sectors, size in bytes, and expected erase size in sectors, so the
// table stays readable.
struct EraseCase {
  std::uint32_t offset_sectors, size_bytes, expected_sectors;
};

TEST(Esp8266RomEraseSize, WorkedTable) {
  FakeRom rom;
  ESP8266ROM chip(rom.port);
  const std::uint32_t s = 4096;
  // The ROM request is smaller than the range: two sectors at offset 0 ask for one, and 256
  // sectors ask for 240. An empty size asks for nothing, and one byte asks for a whole sector.
  const EraseCase cases[] = {{0, 0, 0},          {0, 1, 1},           {0, 2 * s, 1},    {0, 3 * s, 2},
                             {0, 16 * s, 8},     {0, 32 * s, 16},     {0, 256 * s, 240}, {15, 2 * s, 1},
                             {14, 5 * s, 3},     {3, 64 * s, 51}};
  for (const auto& c : cases) {
    // Offset and expectation are scaled by s to bytes before the call and the comparison.
    EXPECT_EQ(chip.get_erase_size(c.offset_sectors * s, c.size_bytes), c.expected_sectors * s)
        << "offset " << c.offset_sectors << " size " << c.size_bytes;
  }
  ESP8266StubLoader stub(chip);
  // The stub and the ESP32 ROM return the size unchanged (1500 stays 1500), so the correction
  // belongs to the ESP8266 ROM alone.
  EXPECT_EQ(stub.get_erase_size(0, 1500), 1500u);
  ESP32ROM esp32(rom.port);
  EXPECT_EQ(esp32.get_erase_size(0, 1500), 1500u);
}

// Where the ROM's erase of the rounded-up request would reach past the range, the begin asks
// for the even part and names the last sector for an erase by command.
TEST(Esp8266RomEraseSize, BeginPlanNeverErasesPastTheRange) {
  FakeRom rom;
  ESP8266ROM chip(rom.port);
  const std::uint32_t s = 4096;
  struct PlanCase {
    std::uint32_t offset_sectors, size_bytes, erase_sectors;
    std::optional<std::uint32_t> by_command;
  };
  // For example, 100 bytes at sector 16 give erase_size 0, with sector 16 erased by command. Three
  // sectors at sector 16 ask for one, and sector 18 is erased by command. Three sectors at sector
  // 14 ask for one, with sector 16 by command. An empty range needs neither.
  const PlanCase cases[] = {{0, 0, 0, {}},          {16, 100, 0, 16 * s},      {16, 3 * s, 1, 18 * s},
                            {14, 3 * s, 1, 16 * s}, {16, 2 * s, 1, {}},        {14, 5 * s, 3, {}},
                            {3, 64 * s, 51, {}},    {0, 33 * s, 17, {}},       {15, 1, 0, 15 * s}};
  for (const auto& c : cases) {
    const auto plan = chip.begin_erase_plan(c.offset_sectors * s, c.size_bytes);
    EXPECT_EQ(plan.erase_size, c.erase_sectors * s) << "offset " << c.offset_sectors << " size " << c.size_bytes;
    EXPECT_EQ(plan.sector_by_command, c.by_command) << "offset " << c.offset_sectors << " size " << c.size_bytes;
  }
  ESP8266StubLoader stub(chip);
  // On the stub the plan is the plain size, with no sector erased by command.
  EXPECT_EQ(stub.begin_erase_plan(16 * s, 100).erase_size, 100u);
  EXPECT_FALSE(stub.begin_erase_plan(16 * s, 100).sector_by_command);
}

TEST(FlashBegin, EmptyBeginOnEsp8266RomPrintsNothing) {
  testing::CaptureOutput out;
  FakeRom rom;
  ESP8266ROM chip(rom.port);
  // The return value matches the block count sent in the second word; zero bytes give zero blocks.
  EXPECT_EQ(chip.flash_begin(0, 0), 0u);
  EXPECT_EQ(payload_of(rom.port->requests().back()), pack_u32le({0, 0, 0x400, 0}));
  EXPECT_EQ(out.text(), "");
  chip.flash_begin(0x2000, 0);
  // 0x2000 bytes become 8 blocks of 0x400, and the erase word is 0x1000, matching the worked
  // table's two-sectors-asks-for-one case. Only a non-empty begin prints its "Took" timing.
  EXPECT_EQ(payload_of(rom.port->requests().back()), pack_u32le({0x1000, 8, 0x400, 0}));
  EXPECT_EQ(out.text().rfind("Took ", 0), 0u);
}

// The C3's ROM takes a fifth, "encrypted" word in both begins (always 0 from us); every other
// loader, our stub on the C3 included, gets the four words.
TEST(FlashBegin, EncryptedWordOnlyWhereTheLoaderTakesIt) {
  testing::CaptureOutput out;
  struct Case {
    const char* name;
    // Builds the ROM loader under test over the given fake's port.
    std::function<std::unique_ptr<ESPLoader>(FakeRom&)> make;
    // Status length of the fake's answers: 2 for the ESP8266 ROM, 4 for the ESP32-family ROMs.
    std::size_t status_bytes;
    std::size_t begin_length;
  };
  const Case cases[] = {
      {"ESP8266 ROM", [](FakeRom& r) { return std::make_unique<ESP8266ROM>(r.port); }, 2, 16},
      {"ESP32 ROM", [](FakeRom& r) { return std::make_unique<ESP32ROM>(r.port); }, 4, 16},
      {"ESP32-C3 ROM", [](FakeRom& r) { return std::make_unique<ESP32C3ROM>(r.port); }, 4, 20},
  };
  for (const Case& c : cases) {
    FakeRom rom(c.status_bytes);
    std::unique_ptr<ESPLoader> chip = c.make(rom);
    chip->flash_begin(0x2000, 0x10000);
    const Bytes begin = payload_of(rom.port->requests().back());
    EXPECT_EQ(begin.size(), c.begin_length) << c.name;
    // Loaders without the deflate capability skip the deflate begin; the ESP8266 ROM refuses it,
    // as the next test shows.
    if (!supports(*chip, Capability::deflate)) continue;
    chip->flash_defl_begin(0x2000, 0x800, 0x10000);
    const Bytes defl_begin = payload_of(rom.port->requests().back());
    EXPECT_EQ(defl_begin.size(), c.begin_length) << c.name;
    // Only the C3 case has 20-byte begins. For the deflate begin it sends the uncompressed size
    // 0x2000 with 0x800 / 0x400 = 2 blocks.
    if (c.begin_length == 20) {
      EXPECT_EQ(begin, pack_u32le({0x2000, 8, 0x400, 0x10000, 0}));
      EXPECT_EQ(defl_begin, pack_u32le({0x2000, 2, 0x400, 0x10000, 0}));
    }
  }
  FakeRom rom(4);
  ESP32C3ROM c3(rom.port);
  ESP32C3StubLoader stub(c3);
  // Two-byte status before the stub's command.
  rom.status = {0, 0};
  stub.flash_defl_begin(0x2000, 0x800, 0x10000);
  // The C3 stub uses 0x4000-byte blocks, so 0x800 compressed bytes fit in one block, and it sends
  // four words with no fifth word.
  EXPECT_EQ(payload_of(rom.port->requests().back()), pack_u32le({0x2000, 1, 0x4000, 0x10000}));
}

TEST(FlashDeflBegin, WriteSizePerLoaderAndRomRefusal) {
  testing::CaptureOutput out;
  FakeRom rom(4);
  ESP32ROM esp32(rom.port);
  // 700 compressed bytes round up to one 0x400 block, and that count is returned.
  EXPECT_EQ(esp32.flash_defl_begin(1500, 700, 0x1000), 1u);
  // The ESP32 ROM puts 0x800 in the first word instead of 1500; the stub at 296 sends 1500 as it
  // is, with 0x4000-byte blocks.
  EXPECT_EQ(payload_of(rom.port->requests().back()), pack_u32le({0x800, 1, 0x400, 0x1000}));
  EXPECT_EQ(out.text().rfind("Compressed 1500 bytes to 700...\nTook ", 0), 0u);

  ESP32StubLoader stub(esp32);
  rom.status = {0, 0};
  stub.flash_defl_begin(1500, 700, 0x1000);
  EXPECT_EQ(payload_of(rom.port->requests().back()), pack_u32le({1500, 1, 0x4000, 0x1000}));

  // The ROM gets no end command unless a reboot is wanted.
  rom.status = {0, 0, 0, 0};
  // Request count before finishing, so the test can show that finish(false) sends nothing.
  const auto sent = rom.port->requests().size();
  esp32.flash_defl_finish(false);
  EXPECT_EQ(rom.port->requests().size(), sent);
  esp32.flash_defl_finish(true);
  EXPECT_EQ(payload_of(rom.port->requests().back()), pack_u32le({0}));

  out.clear();
  FakeRom rom8266;
  ESP8266ROM esp8266(rom8266.port);
  // The ESP8266 ROM throws before printing or writing, as the empty output and empty port show.
  EXPECT_EQ(thrown_text<NotImplementedInROMError>([&] { esp8266.flash_defl_begin(1500, 700, 0); }),
            "ESP8266 ROM does not support function flash_defl_begin.");
  EXPECT_EQ(out.text(), "");
  EXPECT_TRUE(rom8266.port->written.empty());
}

TEST(FlashBlock, HeaderChecksumAndSequenceInErrors) {
  FakeRom rom;
  ESP8266ROM chip(rom.port);
  const Bytes data(0x400, 0xA5);
  chip.flash_block(data, 3);
  const Bytes req = rom.port->requests().back();
  // The checksum of the data goes in the header's second word, not in the payload.
  EXPECT_EQ(get_u32le(req, 4), ESPLoader::checksum(data));
  // The data header is length, sequence number and two zero words, followed by the data itself.
  EXPECT_EQ(Bytes(req.begin() + 8, req.begin() + 24), pack_u32le({0x400, 3, 0, 0}));
  // A nonzero status {1, 7} to the next block makes it fail; the message names that block's
  // sequence and the status bytes as hex.
  rom.extra[0x03] = {FakePort::response(0x03, 0, Bytes{1, 7})};
  EXPECT_FATAL(chip.flash_block(data, 4), "Failed to write to target Flash after seq 4 (result was 0107)");
}

TEST(FlashMd5sum, RawAndHexAnswersAgree) {
  FakeRom rom(4);
  ESP32ROM chip(rom.port);
  const Bytes raw{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  Bytes raw_answer = raw;
  // Each body is followed by the ESP32 ROM's four status bytes.
  append(raw_answer, Bytes{0, 0, 0, 0});
  Bytes hex_answer = to_bytes("00112233445566778899aabbccddeeff");
  append(hex_answer, Bytes{0, 0, 0, 0});
  rom.extra[0x13] = {FakePort::response(0x13, 0, raw_answer)};
  // Sixteen raw digest bytes and 32 ASCII hex digits both come back as the same lowercase hex
  // string.
  EXPECT_EQ(chip.flash_md5sum(0, 100), "00112233445566778899aabbccddeeff");
  rom.extra[0x13] = {FakePort::response(0x13, 0, hex_answer)};
  EXPECT_EQ(chip.flash_md5sum(0, 100), "00112233445566778899aabbccddeeff");
  rom.extra[0x13] = {FakePort::response(0x13, 0, Bytes{'O', 'K', 0, 0, 0, 0})};
  // A body of another length is fatal and shown in b'...' byte-literal form.
  EXPECT_FATAL(chip.flash_md5sum(0, 100), "MD5Sum command returned unexpected result: b'OK'");
}

TEST(ParseFlashSizeArg, KnownAndUnknownNames) {
  FakeRom rom;
  ESP32ROM esp32(rom.port);
  ESP8266ROM esp8266(rom.port);
  // The size names accepted depend on the chip: the ESP8266 takes "2MB-c1", and the ESP32 rejects
  // it and lists the sizes it accepts.
  EXPECT_EQ(esp8266.parse_flash_size_arg("2MB-c1"), 0x50);
  EXPECT_EQ(esp32.parse_flash_size_arg("16MB"), 0x40);
  EXPECT_FATAL(esp32.parse_flash_size_arg("2MB-c1"),
               "Flash size '2MB-c1' is not supported by this chip type. Supported sizes: 1MB, 2MB, 4MB, 8MB, 16MB");
}

}  // namespace
}  // namespace tovask
