// The loader in-process against a simulated board: stub upload and the stub's commands, and
// the run flow's port choice, through real pseudo-terminals.
#include <gtest/gtest.h>

#include <zlib.h>

#include "board_process.h"
#include "board_temp_dir.h"
#include "engine/cli/device_operations.h"
#include "engine/cli/device_run_flow.h"
#include "engine/cli/parsed_args.h"
#include "engine/common/md5.h"
#include "engine/common/output_sink.h"
#include "engine/loader/chip_esp32.h"
#include "engine/loader/chip_esp8266.h"
#include "engine/loader/errors.h"
#include "support/capture_output.h"
#include "support/expect_fatal.h"

namespace tovask::test {
namespace {

using Capture = tovask::testing::CaptureOutput;

// A RAM program for the board, which plays it as the stub core built for this machine.
StubRecord test_stub() {
  // The text is placed at 0x4010E000 with its entry four bytes in, and the 300 data bytes (0x12C)
  // start at 0x3FFE8000, so the resident range later reported is 0x3ffe8000-0x3ffe812c.
  StubRecord r;
  r.text = Bytes(7000, 0x5A);
  r.text_start = 0x4010E000;
  r.data = Bytes(300, 0x11);
  r.data_start = 0x3FFE8000;
  r.entry = 0x4010E004;
  return r;
}

// compressBound gives the worst-case deflate size up front; compress2 at level 9 then lowers `len`
// to the bytes actually produced, and the resize trims the buffer to that.
Bytes compress(ByteView data) {
  uLongf len = compressBound(static_cast<uLong>(data.size()));
  Bytes out(len);
  compress2(out.data(), &len, data.data(), static_cast<uLong>(data.size()), 9);
  out.resize(len);
  return out;
}

// start() runs the board with --host-stub, detects the chip at 115200 without resetting it, then
// uploads `record` as the stub; the pointer handed to run_stub points at the member, which lives
// as long as the fixture.
struct StubSession : ::testing::Test {
  void start(const std::string& chip) {
    board = std::make_unique<BoardProcess>(std::vector<std::string>{"--chip", chip, "--flash", dir.file("flash.bin"), "--host-stub"});
    ASSERT_FALSE(board->port().empty());
    auto port = open_loader_port(board->port());
    rom = ESPLoader::detect_chip(port, 115200, ResetMode::no_reset);
    record = test_stub();
    stub = rom->run_stub(&record);
  }
  // Declared first, so it is constructed before start() runs and catches the upload messages, and
  // is destroyed after the board and loaders.
  Capture out;
  TempDir dir;
  std::unique_ptr<BoardProcess> board;
  std::unique_ptr<ESPLoader> rom, stub;
  StubRecord record;
};

TEST_F(StubSession, CompressedWriteDigestReadBackAndErase) {
  start("esp8266");
  EXPECT_NE(out.text().find("Uploading stub...\nRunning stub...\nStub running...\n"), std::string::npos);
  ASSERT_TRUE(stub->IS_STUB());
  stub->change_baud(460800);

  Bytes data(50000);
  // A fixed pattern rather than random bytes, so the digest and the read-back can be checked
  // against the same buffer.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 7));
  const Bytes packed = compress(data);
  // The begin call takes the uncompressed size, the compressed size and the offset, and returns
  // the block count; slice `seq` starts at seq * FLASH_WRITE_SIZE, and the min() makes the last
  // slice the remainder.
  const std::uint32_t blocks = stub->flash_defl_begin(static_cast<std::uint32_t>(data.size()),
                                                      static_cast<std::uint32_t>(packed.size()), 0x10000);
  for (std::uint32_t seq = 0; seq < blocks; ++seq) {
    const std::size_t from = std::size_t{seq} * stub->FLASH_WRITE_SIZE();
    stub->flash_defl_block(ByteView(packed).subspan(from, std::min<std::size_t>(stub->FLASH_WRITE_SIZE(),
                                                                                packed.size() - from)),
                           seq);
  }
  // The digest is of the uncompressed data, since what reaches flash is the inflated image.
  EXPECT_EQ(stub->flash_md5sum(0x10000, static_cast<std::uint32_t>(data.size())), md5_hex(data));

  std::size_t calls = 0;
  // The callback only counts calls, to show that the read reports progress at least once.
  const Bytes back = stub->read_flash(0x10000, static_cast<std::uint32_t>(data.size()),
                                      [&](std::size_t, std::size_t) { ++calls; });
  EXPECT_EQ(back, data);
  EXPECT_GT(calls, 0u);

  stub->erase_region(0x10000, 0x1000);
  // Erased flash reads back as 0xFF.
  EXPECT_EQ(stub->read_flash(0x10000, 16), Bytes(16, 0xFF));
  stub->flash_begin(0, 0);
  stub->flash_defl_finish(false);
}

// The esp32 stub answers with two status bytes.
TEST_F(StubSession, ResidentStubRefusesOverlappingRamLoads) {
  start("esp32");
  EXPECT_EQ(stub->STATUS_BYTES_LENGTH(), 2u);
  // Touching the data region only at its end is fine; one byte more is refused.
  EXPECT_NO_THROW(stub->mem_begin(0x100, 1, 0x1800, 0x3FFE8000 - 0x100));
  // mem_begin(size, blocks, block size, offset): at offset 0x3FFE7F00 a size of 0x100 ends exactly
  // at 0x3FFE8000, outside the data region, while 0x101 reaches 0x3FFE8001 and overlaps it.
  EXPECT_FATAL(stub->mem_begin(0x101, 1, 0x1800, 0x3FFE8000 - 0x100),
               "Software loader is resident at 0x3ffe8000-0x3ffe812c. Can't load binary at overlapping address range "
               "0x3ffe7f00-0x3ffe8001. Either change binary loading address, or use the --no-stub option to disable "
               "the software loader.");
  // A loader already running as the stub refuses to upload a stub again.
  EXPECT_THROW(stub->run_stub(), FatalError);
}

TEST(RunFlow, AutoSelectTriesTheLastSortedPortFirstAndReportsFailures) {
  Capture out;
  TempDir dir;
  BoardProcess good({"--chip", "esp8266"});
  BoardProcess dead({"--chip", "esp8266", "--silent"});
  ASSERT_FALSE(good.port().empty());
  ASSERT_FALSE(dead.port().empty());
  // Names chosen so the silent board sorts last and is tried first.
  // One reset and one SYNC per port: the silent board is given up on at once.
  PortAccess ports{[] { return std::vector<std::string>{"/zz-dead", "/aa-good"}; },
                   [&](const std::string& name) { return open_loader_port(name == "/zz-dead" ? dead.port() : good.port()); },
                   ConnectPolicy{.cycles = 1, .syncs_per_reset = 1, .pause_after_failed_sync = 0}};
  // With no reset before and after, and no stub, the flow only syncs and reads the MAC on
  // whichever port answers.
  ParsedArgs args;
  args.before = "no_reset";
  args.no_stub = true;
  args.after = "no_reset";
  args.operation = "read_mac";
  run_device_flow(args, &operations::read_mac, ports);
  const std::string& text = out.text();
  // rfind with position 0 matches only at the start, so this checks that the dead port was tried
  // first.
  EXPECT_EQ(text.rfind("Found 2 serial ports\nSerial port /zz-dead\nConnecting...", 0), 0u) << text;
  EXPECT_NE(text.find("/zz-dead failed to connect: Failed to connect to Espressif device: Timed out waiting for packet "
                      "header\nSerial port /aa-good\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("MAC: 18:fe:34:a1:b2:c3\nEnabling default SPI flash mode...\nMAC: 18:fe:34:a1:b2:c3\nStaying in "
                      "bootloader.\n"),
            std::string::npos)
      << text;
}

TEST(RunFlow, NoPortsAtAll) {
  Capture out;
  // An empty port list makes the flow fail at once after reporting the zero count.
  PortAccess ports{[] { return std::vector<std::string>{}; }, [](const std::string& name) { return open_loader_port(name); }};
  ParsedArgs args;
  args.operation = "read_mac";
  EXPECT_FATAL(run_device_flow(args, &operations::read_mac, ports),
               "All of the 0 available serial ports could not connect to a Espressif device.");
  EXPECT_EQ(out.text(), "Found 0 serial ports\n");
}

}  // namespace
}  // namespace tovask::test
