// The ESP32-C3 board as far as its ROM: its eFuse words, a whole session with its ROM loader
// as a flasher without a stub holds it (through the real pseudo-terminal, packet by packet),
// and what its ROM boots.

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/common/md5.h"
#include "tests/e2e/board_client.h"
#include "tests/e2e/board_process.h"
#include "tests/e2e/board_spi.h"
#include "tests/e2e/board_temp_dir.h"

namespace tovask::test {
namespace {

// Each answer these tests check ends its data with four status bytes; `ok()` is that tail, all
// zero, with nothing before it.
constexpr std::size_t STATUS_BYTES = 4;
// Passed to `spi_command` for the JEDEC-id read through the C3's SPI registers.
const SpiRegisters C3_SPI{0x60002000, 0x58, true, 0x18};

Bytes ok() { return Bytes(STATUS_BYTES, 0); }

// Deterministic filler that differs per seed; the `i >> 7` term breaks the pure multiple, e.g.
// seed 7 at i = 128 gives (896 ^ 1) & 0xFF = 0x81.
Bytes pattern(std::size_t n, unsigned seed) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((i * seed) ^ (i >> 7));
  return out;
}

TEST(BoardEsp32C3, DefaultEfuseWordsDescribeAnEsp32C3OfRevisionV04) {
  BoardProcess board({"--chip", "esp32c3"});
  BoardClient client(board.port());
  std::vector<std::uint32_t> sys;
  // Six consecutive words from 0x60008844, read as the test's SYS words 0 to 5.
  for (std::uint32_t n = 0; n < 6; ++n) sys.push_back(client.read_reg(0x60008844 + 4 * n));
  EXPECT_EQ(sys, (std::vector<std::uint32_t>{0x18A1B2C3, 0x00003485, 0, 0x00100000, 0, 0}));
  // MAC: SYS_1[15:8], SYS_1[7:0], then SYS_0 from its high byte down.
  const Bytes mac{static_cast<std::uint8_t>(sys[1] >> 8), static_cast<std::uint8_t>(sys[1]),
                  static_cast<std::uint8_t>(sys[0] >> 24), static_cast<std::uint8_t>(sys[0] >> 16),
                  static_cast<std::uint8_t>(sys[0] >> 8), static_cast<std::uint8_t>(sys[0])};
  EXPECT_EQ(mac, (Bytes{0x34, 0x85, 0x18, 0xA1, 0xB2, 0xC3}));
  // Minor is four bits: bit 23 of word 5 above bits 20:18 of word 3; major is bits 25:24 of word
  // 5. Word 3 = 0x00100000 gives (0x00100000 >> 18) & 7 = 4, and word 5 = 0 gives major 0, so 0 *
  // 100 + 4 = 4; package (bits 23:21 of word 3) is 0.
  const std::uint32_t minor = ((sys[5] >> 23) & 1) << 3 | ((sys[3] >> 18) & 7);
  const std::uint32_t major = (sys[5] >> 24) & 3;
  const std::uint32_t package = (sys[3] >> 21) & 7;
  EXPECT_EQ(major * 100 + minor, 4u) << "v0.4";
  EXPECT_EQ(package, 0u) << "ESP32-C3 (QFN32)";
}

// What a flasher without a stub does with a C3: sync, tell the family apart, attach the flash,
// write plain and compressed blocks at a raised rate, check them by digest, and leave.
TEST(BoardEsp32C3, ANoStubSessionWritesTheFlashThroughTheRomLoader) {
  TempDir dir;
  const std::string image = dir.file("flash.bin");
  BoardProcess board({"--chip", "esp32c3", "--flash", image, "--flash-size", "2MB"});
  BoardClient client(board.port());

  // One sync request, then eight answers are expected before anything else is sent.
  client.send(0x08, BoardClient::sync_data());
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(client.read_response()) << "sync answer " << i;
  EXPECT_EQ(client.read_reg(0x60000078), 0x03701000u) << "no family's date code";
  auto security = client.command(0x14, {});
  ASSERT_TRUE(security);
  // 20 bytes before the status; the word at offset 12 is compared with the C3's image chip id, the
  // same 5 the boot images below carry.
  ASSERT_EQ(security->data.size(), 20u + STATUS_BYTES);
  EXPECT_EQ(get_u32le(security->data, 12), 5u) << "the image chip id of the C3";
  EXPECT_EQ(client.read_reg(0x40001000), 0x1B31506Fu);

  auto attach = client.command(0x0D, Bytes(8, 0));
  ASSERT_TRUE(attach);
  EXPECT_EQ(attach->data, ok());
  // The second word is 2 << 20 = 2 MiB, matching --flash-size, which the JEDEC read below reports
  // as capacity byte 0x15.
  auto params = client.command(0x0B, pack_u32le({0, 2u << 20, 0x10000, 0x1000, 0x100, 0xFFFF}));
  ASSERT_TRUE(params);
  EXPECT_EQ(params->data, ok());
  // Only the low 24 bits are the id; 0x15 is the highest of its three bytes.
  EXPECT_EQ(spi_command(client, C3_SPI, 0x9F, {}, 24) & 0xFFFFFF, 0x1540EFu) << "2MB: capacity 0x15";

  // Plain blocks: the last one shorter than the block size.
  const Bytes plain = pattern(0x2400, 7);
  // Size 0x2400 in 3 blocks of 0x1000 at offset 0x10000; 3 is ceil(0x2400 / 0x1000), so the last
  // block carries 0x400 bytes.
  auto begin = client.command(0x02, pack_u32le({0x2400, 3, 0x1000, 0x10000, 0}));
  ASSERT_TRUE(begin);
  ASSERT_EQ(begin->data, ok());
  for (std::uint32_t seq = 0; seq < 3; ++seq) {
    const std::size_t from = seq * 0x1000;
    // `std::min` clamps the last slice: seq 2 covers 0x2000 to 0x2400.
    const Bytes piece(plain.begin() + static_cast<std::ptrdiff_t>(from),
                      plain.begin() + static_cast<std::ptrdiff_t>(std::min(plain.size(), from + 0x1000)));
    auto r = client.block(0x03, seq, piece);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->data, ok()) << "block " << seq;
  }
  // Digest of 0x2400 bytes at 0x10000; the answer holds 32 hex characters before the status.
  auto digest = client.command(0x13, pack_u32le({0x10000, 0x2400, 0, 0}));
  ASSERT_TRUE(digest);
  ASSERT_EQ(digest->data.size(), 32u + STATUS_BYTES);
  EXPECT_EQ(std::string(digest->data.begin(), digest->data.begin() + 32), md5_hex(plain));

  // The new rate: answered at the old one, then both ends switch.
  auto baud = client.command(0x0F, pack_u32le({460800, 0}));
  ASSERT_TRUE(baud);
  EXPECT_EQ(baud->data, ok());
  // The host switches only after the answer has arrived at the old rate; switching first would
  // garble that answer.
  client.set_speed(B460800);

  const Bytes data = pattern(20000, 13);
  // `compressBound` gives the worst-case size; `compress2` at level 9 then shrinks `packed_size`
  // to the real length.
  uLongf packed_size = compressBound(data.size());
  Bytes packed(packed_size);
  ASSERT_EQ(compress2(packed.data(), &packed_size, data.data(), data.size(), 9), Z_OK);
  packed.resize(packed_size);
  // Blocks = ceil(packed / 1024), e.g. 1500 packed bytes make 2 blocks.
  const auto blocks = static_cast<std::uint32_t>((packed.size() + 1023) / 1024);
  // The size announced is the inflated size, 20000, not the packed size; the target offset is
  // 0x40000.
  auto defl = client.command(0x10, pack_u32le({static_cast<std::uint32_t>(data.size()), blocks, 1024, 0x40000, 0}));
  ASSERT_TRUE(defl);
  ASSERT_EQ(defl->data, ok());
  for (std::uint32_t seq = 0; seq < blocks; ++seq) {
    const std::size_t from = seq * 1024;
    const Bytes piece(packed.begin() + static_cast<std::ptrdiff_t>(from),
                      packed.begin() + static_cast<std::ptrdiff_t>(std::min(packed.size(), from + 1024)));
    auto r = client.block(0x11, seq, piece);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->data, ok()) << "compressed block " << seq;
  }
  // A digest over the inflated length at 0x40000 only matches if the board inflated the stream it
  // was sent.
  auto inflated = client.command(0x13, pack_u32le({0x40000, static_cast<std::uint32_t>(data.size()), 0, 0}));
  ASSERT_TRUE(inflated);
  ASSERT_EQ(inflated->data.size(), 32u + STATUS_BYTES);
  EXPECT_EQ(std::string(inflated->data.begin(), inflated->data.begin() + 32), md5_hex(data));

  // Leaving the loader boots from 0x0, where nothing was written.
  auto end = client.command(0x12, pack_u32le({1}));
  ASSERT_TRUE(end);
  EXPECT_EQ(end->data, ok());
  // The boot text is unframed, so it is read raw rather than as a response.
  const Bytes said = client.read_raw(4096, 1.0);
  EXPECT_NE(std::string(said.begin(), said.end()).find("boot: no bootable image at 0x0: bad magic 0xff"),
            std::string::npos);
  client.close();
  EXPECT_EQ(board.stop(), 0);

  // The image file is the board's flash: its size must be the full 2 MiB, and each written range
  // must equal the host's copy.
  const Bytes flash = read_file(image);
  ASSERT_EQ(flash.size(), 2u << 20);
  EXPECT_EQ(Bytes(flash.begin() + 0x10000, flash.begin() + 0x12400), plain);
  EXPECT_EQ(Bytes(flash.begin() + 0x40000, flash.begin() + 0x40000 + static_cast<std::ptrdiff_t>(data.size())), data);
}

// A boot image with the extended header: magic, segment count, flash mode and size, entry;
// WP pin, drive strengths, the chip id; the segments; the checksum ending a 16-byte block.
Bytes boot_image(std::uint16_t chip_id, const std::vector<std::pair<std::uint32_t, Bytes>>& segments,
                 std::uint32_t entry) {
  // Magic 0xE9, segment count, two header bytes, then the entry word.
  Bytes image{0xE9, static_cast<std::uint8_t>(segments.size()), 0x02, 0x20};
  put_u32le(image, entry);
  Bytes extended(16, 0);
  // Bytes 4 and 5 of the 16-byte extension hold the chip id, low byte first.
  extended[4] = static_cast<std::uint8_t>(chip_id);
  extended[5] = static_cast<std::uint8_t>(chip_id >> 8);
  append(image, extended);
  // Seed 0xEF XORed with every segment data byte; segment headers are excluded.
  std::uint8_t checksum = 0xEF;
  for (const auto& [addr, data] : segments) {
    put_u32le(image, addr);
    put_u32le(image, static_cast<std::uint32_t>(data.size()));
    append(image, data);
    for (std::uint8_t b : data) checksum ^= b;
  }
  while (image.size() % 16 != 15) image.push_back(0);
  // Padding stops at 15 mod 16 so the checksum ends a 16-byte block; e.g. 8 + 16 + one 4-byte
  // segment with its 8-byte header is 36 bytes, padded to 47, and the checksum makes 48.
  image.push_back(checksum);
  return image;
}

TEST(BoardEsp32C3, TheRomBootsOnlyItsOwnFamilysImageFromTheStartOfTheFlash) {
  // A RISC-V "j ." where the program starts.
  const Bytes loop{0x6F, 0x00, 0x00, 0x00};
  struct Case {
    const char* what;
    std::string chip;
    std::size_t offset;
    Bytes image;
    std::vector<std::string> said;
  };
  // Per the expected text, the C3 reports chip id 5 and the ESP32 chip id 0; each chip looks for
  // its image at its own offset, 0x0 and 0x1000 here.
  const Case cases[] = {
      {"a C3 image",
       "esp32c3",
       0x0,
       boot_image(5, {{0x42000020, pattern(64, 3)}, {0x3FC90000, pattern(16, 5)}, {0x40380000, loop}}, 0x40380000),
       {"boot: segment 0 at 0x42000020, 64 bytes: flash-mapped, not loaded", "boot: load 0x3fc90000, 16 bytes",
        "boot: load 0x40380000, 4 bytes", "boot: entry 0x40380000"}},
      {"an ESP32 image on the C3",
       "esp32c3",
       0x0,
       boot_image(0, {{0x40380000, loop}}, 0x40380000),
       {"boot: no bootable image at 0x0: chip id 0 is another chip's (this chip is 5)"}},
      {"a C3 image loading into the ROM's buffers",
       "esp32c3",
       0x0,
       boot_image(5, {{0x3FCD0000, pattern(16, 5)}}, 0x40380000),
       {"boot: no bootable image at 0x0: segment 0 at 0x3fcd0000, 16 bytes, overwrites the ROM's ROM loader's "
        "shared buffers"}},
      {"a C3 image on the ESP32",
       "esp32",
       0x1000,
       boot_image(5, {{0x40080000, loop}}, 0x40080000),
       {"boot: no bootable image at 0x1000: chip id 5 is another chip's (this chip is 0)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The bytes before the offset are 0xFF like erased flash, then the image follows.
    Bytes flash(c.offset, 0xFF);
    append(flash, c.image);
    write_file(dir.file("flash.bin"), flash);
    BoardProcess board({"--chip", c.chip, "--flash", dir.file("flash.bin"), "--flash-size", "1MB", "--boot"});
    BoardClient client(board.port());
    // No request is sent: with --boot the board prints its boot text unasked.
    const Bytes heard = client.read_raw(4096, 1.0);
    const std::string text(heard.begin(), heard.end());
    // Each expected line must appear ending in CRLF; a failure prints the whole text.
    for (const std::string& line : c.said) EXPECT_NE(text.find(line + "\r\n"), std::string::npos) << line << "\n" << text;
  }
}

}  // namespace
}  // namespace tovask::test
