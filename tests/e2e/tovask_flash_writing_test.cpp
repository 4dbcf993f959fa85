// Writing, verifying and erasing flash against the simulated board: through our stub (started
// in-process with a RAM program) and through the ROM loaders with the tovask binary.
#include <gtest/gtest.h>

#include <fstream>

#include "board_process.h"
#include "board_temp_dir.h"
#include "engine/cli/flash_writing.h"
#include "engine/common/md5.h"
#include "engine/loader/chip_esp8266.h"
#include "engine/loader/errors.h"
#include "support/capture_output.h"
#include "support/expect_fatal.h"
#include "tovask_process.h"

namespace tovask::test {
namespace {

using tovask::testing::CaptureOutput;

struct StubFlashing : ::testing::Test {
  void SetUp() override {
    board = std::make_unique<BoardProcess>(std::vector<std::string>{"--chip", "esp8266", "--flash", dir.file("flash.bin"), "--host-stub"});
    // An empty port name means the board never came up; asserting here leaves SetUp before a
    // loader is opened on it.
    ASSERT_FALSE(board->port().empty());
    rom = std::make_unique<ESP8266ROM>(open_loader_port(board->port()));
    // The board was just started, so the ROM loader is reached without a reset; the 2048 bytes of
    // 0x33 at 0x4010E000 are what run_stub uploads and enters, and every test then works through
    // the loader it returns in stub.
    rom->connect(ResetMode::no_reset);
    StubRecord record;
    record.text = Bytes(2048, 0x33);
    record.text_start = 0x4010E000;
    record.entry = 0x4010E000;
    stub = rom->run_stub(&record);
    // Clears what connecting and starting the stub printed, so each test's text checks see only
    // its own operation.
    out.clear();
  }

  std::string file(const std::string& name, ByteView data) {
    write_file(dir.file(name), data);
    return dir.file(name);
  }

  // Opens each file for reading at once; the 4MB size is what the fit check compares against
  // (4194304 bytes), and mode and frequency "keep" mean only a test that sets a mode expects a
  // patched boot header.
  ParsedArgs args_for(std::vector<std::pair<std::uint32_t, std::string>> files) {
    ParsedArgs args;
    std::vector<AddressFile> pairs;
    for (auto& [address, path] : files) pairs.push_back({address, OpenFile::open_for_reading(path)});
    args.addr_filename = std::move(pairs);
    args.flash_size = "4MB";
    args.flash_mode = "keep";
    args.flash_freq = "keep";
    return args;
  }

  // Members are destroyed in reverse order: the loaders go before the board process, and the board
  // before the temporary directory that holds its flash file.
  CaptureOutput out;
  TempDir dir;
  std::unique_ptr<BoardProcess> board;
  std::unique_ptr<ESPLoader> rom, stub;
};

// The five-byte file is padded to 8, the empty one is only warned about, and each of the two
// written files gets one digest confirmation, hence the count of 2.
TEST_F(StubFlashing, CompressedWritesPadSkipEmptyAndConfirmByDigest) {
  Bytes big(40000);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i % 251);
  auto args = args_for({{0x10000, file("small.bin", Bytes{1, 2, 3, 4, 5})},
                        {0x20000, file("empty.bin", Bytes{})},
                        {0x30000, file("big.bin", big)}});
  operations::write_flash(*stub, args);
  const std::string text = out.text();
  EXPECT_NE(text.find("Compressed 8 bytes to "), std::string::npos) << text;
  EXPECT_NE(text.find("WARNING: File " + dir.file("empty.bin") + " is empty\n"), std::string::npos);
  EXPECT_NE(text.find("Compressed 40000 bytes to "), std::string::npos);
  EXPECT_EQ(count(text, "Hash of data verified.\n"), 2);
  EXPECT_NE(text.find("\nLeaving...\n"), std::string::npos);
  // The three padding bytes after 1..5 read back as 0xFF.
  EXPECT_EQ(stub->read_flash(0x10000, 8), (Bytes{1, 2, 3, 4, 5, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(stub->flash_md5sum(0x30000, 40000), md5_hex(big));
}

// b.bin at 0x3FF000 (4190208) with 4097 bytes would end at 4194305, one past the 4 MB flash; the
// refusal comes before a.bin is written, so 0x1000 still reads as erased 0xFF.
TEST_F(StubFlashing, FitCheckRefusesBeforeAnythingIsWritten) {
  auto args = args_for({{0x1000, file("a.bin", Bytes(16, 0xA5))}, {0x3FF000, file("b.bin", Bytes(4097, 0))}});
  EXPECT_FATAL(operations::write_flash(*stub, args),
               "File " + dir.file("b.bin") + " (length 4097) at offset 4190208 will not fit in 4194304 bytes of "
               "flash. Use --flash-size argument, or change flashing address.");
  EXPECT_EQ(stub->read_flash(0x1000, 16), Bytes(16, 0xFF));
  // Ending exactly at the end of the flash fits.
  auto fits = args_for({{0x3FF000, file("c.bin", Bytes(4096, 0x12))}});
  EXPECT_NO_THROW(operations::write_flash(*stub, fits));
}

// The image starts with 0xE9 and asks for dio, so its header is patched and reported as 0x0240;
// verifying it with the same mode matches the digest, so verify compares against the file patched
// the same way.
TEST_F(StubFlashing, PatchedBootImageVerifiesAndDiffListsEveryDifference) {
  Bytes boot(64, 0x00);
  boot[0] = 0xE9;
  boot[2] = 0x00;
  boot[3] = 0x00;
  auto args = args_for({{0x0, file("boot.bin", boot)}});
  args.flash_mode = "dio";
  operations::write_flash(*stub, args);
  EXPECT_NE(out.text().find("Flash params set to 0x0240\n"), std::string::npos) << out.text();

  out.clear();
  args.diff = "no";
  operations::verify_flash(*stub, args);
  EXPECT_NE(out.text().find("-- verify OK (digest matched)\n"), std::string::npos) << out.text();

  // Two bytes changed in a second file at another address: listed one by one.
  Bytes other(32, 0x77);
  auto written = args_for({{0x8000, file("other.bin", other)}});
  operations::write_flash(*stub, written);
  // Changed only after writing, so flash still holds 0x77 at 0x8003 and 0x8009; each diff line
  // gives the address, then the flash byte, then the file byte.
  other[3] = 0x00;
  other[9] = 0x01;
  auto verify = args_for({{0x8000, file("other2.bin", other)}, {0x0, file("boot2.bin", boot)}});
  verify.diff = "yes";
  verify.flash_mode = "dio";
  out.clear();
  EXPECT_FATAL(operations::verify_flash(*stub, verify), "Verify failed.");
  EXPECT_NE(out.text().find("-- verify FAILED: 2 differences, first @ 0x00008003\n   00008003 77 00\n   00008009 77 01\n"),
            std::string::npos)
      << out.text();
  // The second file is still verified after the first failed.
  EXPECT_NE(out.text().find("-- verify OK (digest matched)\n"), std::string::npos);
}

// The first write leaves 4096 zero bytes at 0x5000, outside the second image; only the whole-chip
// erase can turn them back into 0xFF.
TEST_F(StubFlashing, EraseAllThenWrite) {
  Bytes old(4096, 0x00);
  auto first = args_for({{0x5000, file("old.bin", old)}});
  operations::write_flash(*stub, first);
  auto args = args_for({{0x1000, file("new.bin", Bytes(100, 0x42))}});
  args.erase_all = true;
  out.clear();
  operations::write_flash(*stub, args);
  // rfind with position 0 matches only at the start, so the erase must be the first thing the
  // second write prints.
  EXPECT_EQ(out.text().rfind("Erasing flash (this may take a while)...\nChip erase completed successfully in ", 0), 0u);
  EXPECT_EQ(stub->read_flash(0x5000, 4096), Bytes(4096, 0xFF));
}

// Without the stub, 2500 bytes go as three 1024-byte blocks, 3072 bytes in all, with progress at
// 33, 66 and 100 %; no digest can be taken, so a warning replaces the confirmation.
TEST(RomFlashing, PlainBlocksWithoutDigestOrEndCommandOnEsp8266) {
  TempDir dir;
  BoardProcess board({"--chip", "esp8266", "--log", dir.file("board.log")});
  ASSERT_FALSE(board.port().empty());
  Bytes data(2500);
  // The cast wraps, so the bytes run 0..255 and repeat.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  write_file(dir.file("fw.bin"), data);
  auto r = run_tovask({"--port", board.port(), "--no-stub", "--after", "no_reset", "write_flash", "0x4000",
                       dir.file("fw.bin")});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Erasing flash...\nTook "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\rWriting at 0x00004000... (33 %)\rWriting at 0x00004400... (66 %)\rWriting at 0x00004800... "
                       "(100 %)\rWrote 3072 bytes at 0x00004000 in "),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Hash of data verified."), std::string::npos);
  // The write is not reported as checked when the loader could not check it.
  EXPECT_NE(r.out.find(" kbit/s)...\nWARNING: The data written was not verified: this loader cannot "
                       "compute MD5 digests (leave out --no-stub to have every write checked).\n\nLeaving...\n"
                       "Staying in bootloader.\n"),
            std::string::npos)
      << r.out;
  const Bytes log = read_file(dir.file("board.log"));
  // The board's log is searched as text for the JSON op field of each command it received.
  EXPECT_EQ(count(std::string(log.begin(), log.end()), "\"op\":\"0x04\""), 0);

  // The same board still answers, but its ROM refuses a whole-chip erase: status 2, after the
  // erase message was printed.
  r = run_tovask({"--port", board.port(), "--no-stub", "erase_flash"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("Erasing flash (this may take a while)...\n\nA fatal error occurred: ESP8266 ROM does not "
                       "support function erase_flash.\n"),
            std::string::npos)
      << r.out;
}

}  // namespace
}  // namespace tovask::test
