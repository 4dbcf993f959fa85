// The ESP32-C3 flasher stub, as the engine carries it, downloaded through the C3 ROM loader of
// the board and run on its emulated RISC-V chip through a real pseudo-terminal: it greets,
// writes flash through the ROM's functions and digests it, and the flash file has the bytes.
#include <gtest/gtest.h>

#include "engine/common/md5.h"
#include "engine/stubs/stub_images.h"
#include "tests/e2e/board_client.h"
#include "tests/e2e/board_log.h"
#include "tests/e2e/board_process.h"
#include "tests/e2e/board_temp_dir.h"

namespace tovask::test {
namespace {

constexpr std::uint32_t RAM_BLOCK = 0x1800;

void download(BoardClient& client, ByteView data, std::uint32_t addr) {
  const auto blocks = static_cast<std::uint32_t>((data.size() + RAM_BLOCK - 1) / RAM_BLOCK);
  ASSERT_EQ(client.command(0x05, pack_u32le({static_cast<std::uint32_t>(data.size()), blocks, RAM_BLOCK, addr}))->data,
            Bytes(4, 0));
  for (std::uint32_t seq = 0; seq < blocks; ++seq) {
    const std::size_t from = std::size_t{seq} * RAM_BLOCK;
    ASSERT_EQ(client.block(0x07, seq, data.subspan(from, std::min<std::size_t>(RAM_BLOCK, data.size() - from)))->data,
              Bytes(4, 0));
  }
}

TEST(BoardC3Stub, TheStubGreetsWritesFlashAndDigestsItOnTheEmulatedC3) {
  TempDir dir;
  const std::string image = dir.file("flash.bin");
  BoardProcess board({"--chip", "esp32c3", "--flash", image, "--flash-size", "4MB", "--log", dir.file("log")});
  BoardClient client(board.port());
  const StubRecord& stub = esp32c3_stub_record();
  ASSERT_TRUE(stub.text);
  download(client, *stub.text, stub.text_start);
  if (stub.data) download(client, *stub.data, stub.data_start);
  ASSERT_TRUE(client.command(0x06, pack_u32le({0, stub.entry})));
  EXPECT_EQ(client.read_frame(), to_bytes("OHAI"));

  Bytes data(8192);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 8));
  ASSERT_EQ(client.command(0x02, pack_u32le({8192, 2, 0x1000, 0x10000}))->data, Bytes(2, 0));
  for (std::uint32_t seq = 0; seq < 2; ++seq)
    ASSERT_EQ(client.block(0x03, seq, ByteView(data).subspan(seq * 0x1000, 0x1000))->data, Bytes(2, 0)) << seq;
  auto digest = client.command(0x13, pack_u32le({0x10000, 8192, 0, 0}));
  ASSERT_TRUE(digest);
  Bytes expected = md5_digest(data);
  expected.insert(expected.end(), {0, 0});
  EXPECT_EQ(digest->data, expected);
  client.close();
  EXPECT_EQ(board.stop(), 0);
  EXPECT_TRUE(board_faults(dir.file("log")).empty());
  EXPECT_TRUE(board_events(dir.file("log"), "crash").empty());
  Bytes flash = read_file(image);
  ASSERT_EQ(flash.size(), 4u << 20);
  EXPECT_EQ(Bytes(flash.begin() + 0x10000, flash.begin() + 0x12000), data);
}

}  // namespace
}  // namespace tovask::test
