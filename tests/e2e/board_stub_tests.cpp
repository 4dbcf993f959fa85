// Flash through the ESP32 ROM's compressed writes, and the hand-over to the flasher stub
// after a RAM download.

#include <gtest/gtest.h>
#include <zlib.h>

#include "engine/common/hex.h"
#include "engine/common/md5.h"
#include "tests/e2e/board_client.h"
#include "tests/e2e/board_process.h"
#include "tests/e2e/board_temp_dir.h"

namespace tovask::test {
namespace {

// Byte i is the low byte of (i * seed) ^ (i >> 8); for seed 13 and i = 300, 3900 ^ 1 = 0xF3D gives
// 0x3D. The XOR keeps the data from repeating every 256 bytes.
Bytes pattern(std::size_t n, unsigned seed) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((i * seed) ^ (i >> 8));
  return out;
}

TEST(BoardEsp32Rom, CompressedWriteIsInflatedIntoFlashAndDigested) {
  BoardProcess board({"--chip", "esp32"});
  BoardClient client(board.port());
  Bytes data = pattern(5000, 13);
  // compressBound gives the worst-case output size; compress2 lowers packed_size to the real
  // length, which the resize then keeps.
  uLongf packed_size = compressBound(data.size());
  Bytes packed(packed_size);
  ASSERT_EQ(compress2(packed.data(), &packed_size, data.data(), data.size(), 9), Z_OK);
  packed.resize(packed_size);

  // The compressed bytes are sent in 1024-byte blocks, rounding up, so the last block may be
  // short.
  auto blocks = static_cast<std::uint32_t>((packed.size() + 1023) / 1024);
  // The announced size of 5120 is the 5000 inflated bytes rounded up to whole KiB. The ESP32 ROM
  // answers with four status bytes.
  auto begin = client.command(0x10, pack_u32le({5120, blocks, 1024, 0x10000}));
  ASSERT_TRUE(begin);
  ASSERT_EQ(begin->data, Bytes(4, 0));
  for (std::uint32_t seq = 0; seq < blocks; ++seq) {
    std::size_t from = seq * 1024;
    Bytes piece(packed.begin() + static_cast<std::ptrdiff_t>(from),
                packed.begin() + static_cast<std::ptrdiff_t>(std::min(packed.size(), from + 1024)));
    auto r = client.block(0x11, seq, piece);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->data, Bytes(4, 0)) << "block " << seq;
  }
  // The digest covers exactly the 5000 data bytes. The ROM answers with 32 hex characters plus
  // four status bytes, 36 in all.
  auto digest = client.command(0x13, pack_u32le({0x10000, 5000, 0, 0}));
  ASSERT_TRUE(digest);
  ASSERT_EQ(digest->data.size(), 36u);
  EXPECT_EQ(std::string(digest->data.begin(), digest->data.begin() + 32), md5_hex(data));
}

TEST(BoardStub, HostStubTakesTheLinkAfterTheJumpOnTheSameFlash) {
  TempDir dir;
  std::string image = dir.file("flash.bin");
  BoardProcess board({"--chip", "esp32", "--flash", image, "--flash-size", "2MB", "--host-stub"});
  BoardClient client(board.port());
  Bytes program = pattern(64, 5);
  // The 64-byte program is loaded at the address the jump later targets.
  ASSERT_EQ(client.command(0x05, pack_u32le({64, 1, 0x1800, 0x40080000}))->data, Bytes(4, 0));
  ASSERT_EQ(client.block(0x07, 0, program)->data, Bytes(4, 0));
  auto jump = client.command(0x06, pack_u32le({0, 0x40080000}));
  ASSERT_TRUE(jump);
  EXPECT_EQ(jump->data, Bytes(4, 0));
  // The "OHAI" frame marks the stub taking over the link.
  EXPECT_EQ(client.read_frame(), to_bytes("OHAI"));

  auto date = client.command(0x0A, pack_u32le({0x60000078}));
  ASSERT_TRUE(date);
  EXPECT_EQ(date->value, 0x15122500u);
  // The date code is still the ESP32's, but the status is two bytes, not the ROM's four.
  EXPECT_EQ(date->data, Bytes(2, 0)) << "the stub sends two status bytes";

  Bytes data = pattern(4096, 3);
  ASSERT_EQ(client.command(0x02, pack_u32le({4096, 1, 0x4000, 0x2000}))->data, Bytes(2, 0));
  ASSERT_EQ(client.block(0x03, 0, data)->data, Bytes(2, 0));
  auto digest = client.command(0x13, pack_u32le({0x2000, 4096, 0, 0}));
  ASSERT_TRUE(digest);
  // The stub answers with the 16 raw digest bytes and then two status bytes, where the ROM sends
  // hex text.
  Bytes expected = md5_digest(data);
  expected.insert(expected.end(), {0, 0});
  EXPECT_EQ(digest->data, expected);
  client.close();
  EXPECT_EQ(board.stop(), 0);
  // No image is written beforehand. After the polite stop, the file holds the whole 2 MiB flash.
  Bytes flash = read_file(image);
  ASSERT_EQ(flash.size(), 2u << 20);
  EXPECT_EQ(Bytes(flash.begin() + 0x2000, flash.begin() + 0x3000), data);
}

TEST(BoardStub, JumpingWhereNothingWasLoadedStopsTheChip) {
  BoardProcess board({"--chip", "esp8266"});
  BoardClient client(board.port());
  // The ESP8266 ROM acknowledges the jump with its two status bytes even though nothing was
  // loaded. The chip then answers no further request.
  auto jump = client.command(0x06, pack_u32le({0, 0x40100000}));
  ASSERT_TRUE(jump);
  EXPECT_EQ(jump->data, Bytes(2, 0));
  EXPECT_TRUE(client.unanswered(0x0A, pack_u32le({0x60000078})));
}

}  // namespace
}  // namespace tovask::test
