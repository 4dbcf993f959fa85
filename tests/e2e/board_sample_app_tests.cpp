// The sample application, a compiled C program, downloaded into RAM and run on the emulated
// chip (Xtensa or RISC-V): it hears every byte the host sends and answers each one, at the ROM loader's rate
// and at 921600 baud, and when it crashes the host still gets everything it had printed.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/image/elf_file.h"
#include "protocol/loader_protocol.h"
#include "tests/e2e/board_client.h"
#include "tests/e2e/board_log.h"
#include "tests/e2e/board_process.h"
#include "tests/e2e/board_temp_dir.h"

namespace tovask::test {
namespace {

constexpr std::uint32_t RAM_BLOCK = 0x1800;
const std::string BANNER_END = "'!' crashes it.\r\n";

std::string sample_app(const std::string& chip) { return std::string(TOVASK_SAMPLE_APP_DIR) + "/sample-app-" + chip + ".elf"; }

// Syncs at `speed` (the ROM loader follows the host's rate), loads the program's sections
// and starts it.
void start_program(BoardClient& client, const std::string& elf_path) {
  client.send(LOADER_OP_SYNC, BoardClient::sync_data());
  while (client.read_response(0.3)) {
  }
  ELFFile elf(elf_path);
  for (const ELFSection& section : elf.sections) {
    const Bytes& data = section.data;
    const auto blocks = static_cast<std::uint32_t>((data.size() + RAM_BLOCK - 1) / RAM_BLOCK);
    ASSERT_TRUE(client.command(LOADER_OP_MEM_BEGIN, pack_u32le({static_cast<std::uint32_t>(data.size()), blocks, RAM_BLOCK, section.addr})));
    for (std::uint32_t seq = 0; seq < blocks; ++seq) {
      const std::size_t from = std::size_t{seq} * RAM_BLOCK;
      ASSERT_TRUE(client.block(LOADER_OP_MEM_DATA, seq, ByteView(data).subspan(from, std::min<std::size_t>(RAM_BLOCK, data.size() - from))));
    }
  }
  ASSERT_TRUE(client.command(LOADER_OP_MEM_END, pack_u32le({0, elf.entrypoint})));
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class SampleApp : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (std::string(TOVASK_SAMPLE_APP_DIR).empty() || !std::filesystem::exists(sample_app(GetParam())))
      GTEST_SKIP() << "the chip's cross compiler (lx106 or RISC-V) is not installed";
  }
};

TEST_P(SampleApp, EchoesEveryByteItHearsAtTheLineRate) {
  for (speed_t speed : {B115200, B921600}) {
    SCOPED_TRACE(speed == B115200 ? "115200" : "921600");
    TempDir dir;
    BoardProcess board({"--chip", GetParam(), "--log", dir.file("log")});
    BoardClient client(board.port(), speed);
    start_program(client, sample_app(GetParam()));
    const std::string banner = text(client.read_raw(1000, 1));
    EXPECT_NE(banner.find("Hello from the "), std::string::npos) << banner;
    EXPECT_NE(banner.find(BANNER_END), std::string::npos) << banner;
    // Every byte value but the one that crashes it, frame delimiters and escapes included,
    // several FIFOs' worth in one go.
    Bytes sent;
    for (int round = 0; round < 8; ++round)
      for (int b = 0; b < 256; ++b)
        if (b != '!') sent.push_back(static_cast<std::uint8_t>(b));
    client.write_raw(sent);
    EXPECT_EQ(client.read_raw(sent.size(), 10), sent);
    EXPECT_TRUE(board_faults(dir.file("log")).empty());
  }
}

TEST_P(SampleApp, ACrashStillDeliversEverythingItHadPrinted) {
  TempDir dir;
  BoardProcess board({"--chip", GetParam(), "--log", dir.file("log")});
  BoardClient client(board.port());
  start_program(client, sample_app(GetParam()));
  client.read_raw(1000, 1);
  client.write_raw(to_bytes("!"));
  const std::string last = text(client.read_raw(1000, 2));
  EXPECT_EQ(last, "\r\nThe sample application stores to address 0 now; this line is its last.\r\n");
  // The report comes after the line, and names the store.
  auto crashes = board_events(dir.file("log"), "crash");
  ASSERT_FALSE(crashes.empty());
  EXPECT_NE(crashes[0].find("\"address\":\"0x00000000\""), std::string::npos) << crashes[0];
}

INSTANTIATE_TEST_SUITE_P(Chips, SampleApp, ::testing::Values("esp8266", "esp32", "esp32c3"));

}  // namespace
}  // namespace tovask::test
