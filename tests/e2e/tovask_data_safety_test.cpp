// Requests that would lose or misreport data are refused before anything is written, and a
// refused baud change leaves the job at the rate the chip still speaks.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

#include "scratch_board.h"
#include "tovask_process.h"

namespace tovask::test {
namespace {

// Every board here has 4 MB of flash.
struct Board : ScratchBoard {
  explicit Board(const std::string& chip, std::vector<std::string> extra = {})
      : ScratchBoard(chip, with_flash_size(std::move(extra))) {}
  static std::vector<std::string> with_flash_size(std::vector<std::string> extra) {
    extra.insert(extra.begin(), {"--flash-size", "0x400000"});
    return extra;
  }
};

// Whether any request could have erased or written flash. A plain begin of size 0 (how the
// ESP8266 ROM attaches its flash) erases nothing.
bool wrote_flash(const std::string& log) {
  std::size_t line_start = 0;
  while (line_start < log.size()) {
    std::size_t line_end = log.find('\n', line_start);
    if (line_end == std::string::npos) line_end = log.size();
    const std::string line = log.substr(line_start, line_end - line_start);
    line_start = line_end + 1;
    for (const char* op : {"\"op\":\"0x03\"", "\"op\":\"0x10\"", "\"op\":\"0x11\"", "\"op\":\"0xd0\"",
                           "\"op\":\"0xd1\""})
      if (line.find(op) != std::string::npos) return true;
    if (line.find("\"op\":\"0x02\"") != std::string::npos && line.find("\"size\":0,") == std::string::npos) return true;
  }
  return false;
}

TEST(DataSafety, UnsoundWritesAreRefusedBeforeAnythingIsErased) {
  Board board("esp8266");
  write_file(board.dir.file("fw.bin"), Bytes(100, 0x42));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::string fw = board.dir.file("fw.bin");
  for (const Case& c : {
           Case{{"write_flash", "0x10800", fw},
                "Address 0x00010800 of " + fw +
                    " is not a multiple of 4096: writing there would erase the bytes before it in the same flash "
                    "sector. Nothing was written; choose an address on a 4096-byte boundary."},
           Case{{"--no-stub", "write_flash", "--verify", "0x10000", fw},
                "--verify needs the chip to compute MD5 digests, which the ESP8266 ROM loader cannot do. Nothing was "
                "written; leave out --no-stub, or --verify."},
           Case{{"write_flash", "--flash_size", "4MB", "0xFFFFF000", fw},
                "File " + fw + " (length 100) at offset 4294963200 will not fit in 4194304 bytes of flash. Use "
                "--flash-size argument, or change flashing address."},
       }) {
    std::vector<std::string> args{"--port", board.port(), "--after", "no_reset"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run_tovask(args);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("\nA fatal error occurred: " + c.message + "\n"), std::string::npos) << r.out;
  }
  EXPECT_FALSE(wrote_flash(board.log())) << board.log();
  // The same file at a sector boundary is written, and the log shows it.
  const auto r = run_tovask({"--port", board.port(), "--after", "no_reset", "write_flash", "0x10000", fw});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(wrote_flash(board.log()));
}

TEST(DataSafety, ImagesThatAreNotRegularFilesAreRefusedBeforeConnecting) {
  TempDir dir;
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {std::string("/dev/zero"), fifo}) {
    const auto r = run_tovask({"--port", "/dev/null-no-such-port", "write_flash", "0", path}, std::chrono::seconds(20));
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("Not a regular file: '" + path + "'"), std::string::npos) << r.err;
  }
}

TEST(DataSafety, ChipOptionIsCheckedAgainstTheChipThatAnswers) {
  Board board("esp32");
  auto r = run_tovask({"--port", board.port(), "--chip", "esp8266", "--no-stub", "read_mac"});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.out.find("\nA fatal error occurred: --chip esp8266 was given, but the chip that answered is an ESP32. "
                       "Leave out --chip to detect it, or give --chip esp32.\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Chip is"), std::string::npos) << r.out;
  r = run_tovask({"--port", board.port(), "--chip", "esp32", "--no-stub", "read_mac"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

TEST(DataSafety, RefusedBaudChangeKeepsTheOldRateAndTheJobGoesOn) {
  Board board("esp32", {"--fault", "fail:0x0F"});
  const auto r = run_tovask({"--port", board.port(), "--no-stub", "--baud", "460800", "flash_id"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Changing baud rate to 460800\nWARNING: The chip refused the baud rate change (result was "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("). Staying at 115200 baud.\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Changed."), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Manufacturer: "), std::string::npos) << r.out;
}

TEST(DataSafety, TerminationMidWriteSaysWhatTheFlashHoldsAndExitsWithItsOwnStatus) {
  Board board("esp8266", {"--pace"});
  write_file(board.dir.file("fw.bin"), Bytes(128 * 1024 + 100, 0x5A));
  testkit::ChildProcess tovask(TOVASK_PATH, {"--port", board.port(), "--no-stub", "--after", "no_reset", "write_flash",
                                             "0x10000", board.dir.file("fw.bin")});
  // The erase line comes just before the blocks: the write is then under way for seconds.
  std::optional<std::string> line;
  do {
    line = tovask.read_line(std::chrono::seconds(30));
  } while (line && line->rfind("Took ", 0) != 0);
  ASSERT_TRUE(line);
  const auto r = tovask.stop(std::chrono::seconds(20));
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.out << r.err;
  // The whole sectors the write erases, the rest of the last one too.
  EXPECT_NE(r.out.find("\nWARNING: Stopped while writing: the flash from 0x00010000 to 0x00031000 is now partly "
                       "written.\n\nA fatal error occurred: Interrupted by SIGTERM.\n"),
            std::string::npos)
      << r.out;
  // The port was let go: the board answers the next run at once.
  EXPECT_EQ(run_tovask({"--port", board.port(), "--no-stub", "chip_id"}).status, 0);
}

// A stop during an erase names the range that may now be erased: a region erase, a chip
// erase, and the ROM loader's erase at the begin of a write.
TEST(DataSafety, TerminationDuringAnEraseNamesWhatMayNowBeErased) {
  struct Case {
    const char* what;
    std::vector<std::string> job;
    const char* started;  // the line after which the erase runs
    const char* range;
  };
  const Case cases[] = {
      {"erase_region", {"erase_region", "0x0", "0x400000"}, "Erasing region", "the flash from 0x00000000 to 0x00400000"},
      {"erase_flash", {"erase_flash"}, "Erasing flash (this may take a while)", "the whole flash"},
      {"ROM write", {"--no-stub", "write_flash", "0x10000", "FW"}, "Erasing flash...", "the flash from 0x00010000 to 0x00311000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board("esp32", {"--pace"});
    write_file(board.dir.file("fw.bin"), Bytes(3 * 1024 * 1024 + 100, 0x5A));
    std::vector<std::string> args{"--port", board.port(), "--after", "no_reset"};
    for (const std::string& word : c.job) args.push_back(word == "FW" ? board.dir.file("fw.bin") : word);
    testkit::ChildProcess tovask(TOVASK_PATH, args);
    std::optional<std::string> line;
    do {
      line = tovask.read_line(std::chrono::seconds(30));
    } while (line && line->rfind(c.started, 0) != 0);
    ASSERT_TRUE(line);
    const auto r = tovask.stop(std::chrono::seconds(20));
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.out << r.err;
    EXPECT_NE(r.out.find("WARNING: Stopped while erasing: " + std::string(c.range) +
                         " may now be erased.\n\nA fatal error occurred: Interrupted by SIGTERM.\n"),
              std::string::npos)
        << r.out;
  }
}

// The ESP8266 ROM's own erase cannot cover an odd count of sectors that ends early in a 64 KiB
// block without taking the sector after it; nothing outside the written range may change.
TEST(DataSafety, Esp8266RomWriteLeavesTheFlashAfterTheImageAlone) {
  Board board("esp8266");
  const std::string pattern = board.dir.file("pattern.bin"), fw = board.dir.file("fw.bin");
  write_file(pattern, Bytes(0x30000, 0xA5));
  struct Case {
    std::uint32_t offset, size;
  };
  for (const Case& c : {Case{0x10000, 100}, Case{0x10000, 3 * 0x1000}, Case{0x1E000, 3 * 0x1000},
                        Case{0x13000, 5 * 0x1000 + 1}, Case{0x10000, 2 * 0x1000}}) {
    SCOPED_TRACE(::testing::Message() << "offset 0x" << std::hex << c.offset << " size 0x" << c.size);
    // Fill the flash around the image: whole aligned 64 KiB blocks, which the ROM erases exactly.
    ASSERT_EQ(
        run_tovask({"--port", board.port(), "--no-stub", "--after", "no_reset", "write_flash", "0x10000", pattern}).status,
        0);
    write_file(fw, Bytes(c.size, 0x3C));
    const auto r = run_tovask(
        {"--port", board.port(), "--no-stub", "--after", "no_reset", "write_flash", std::to_string(c.offset), fw});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Bytes flash = read_file(board.dir.file("flash.bin"));
    const std::uint32_t end = c.offset + c.size, sector_end = (end + 0xFFF) / 0x1000 * 0x1000;
    for (std::uint32_t a = 0x10000; a < 0x40000; ++a) {
      const std::uint8_t want = a < c.offset || a >= sector_end ? 0xA5 : a < end ? 0x3C : 0xFF;
      ASSERT_EQ(flash[a], want) << "at 0x" << std::hex << a;
    }
  }
}

}  // namespace
}  // namespace tovask::test

namespace tovask::test {
namespace {

// When only leaving flash mode fails after the digest matched, the job still fails, and says
// that the data is written and verified.
TEST(DataSafety, AFailureAfterTheVerifiedDigestSaysTheDataIsWritten) {
  ScratchBoard board("esp32", {"--fault", "fail:0x02"});  // the begin of size 0 that leaves flash mode
  const std::string image = board.dir.file("image.bin");
  Bytes data(64 * 1024);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13 + i / 97);
  write_file(image, data);
  const auto r = run_tovask({"--port", board.port(), "--after", "no_reset", "write_flash", "0x10000", image});
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.out.find("Hash of data verified.\n\nLeaving...\n\nA fatal error occurred: The data is written and "
                       "verified; only leaving flash mode afterwards failed: Failed to enter Flash download mode"),
            std::string::npos)
      << r.out;
  const Bytes flash = read_file(board.dir.file("flash.bin"));
  EXPECT_TRUE(std::equal(data.begin(), data.end(), flash.begin() + 0x10000));
}

// A second program on a port in use is refused at once, and the job already running there
// goes on undisturbed.
TEST(DataSafety, ASecondProgramOnAPortInUseIsRefusedAndTheJobGoesOn) {
  ScratchBoard board("esp32", {"--pace"});
  const std::string image = board.dir.file("image.bin");
  Bytes data(256 * 1024);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  write_file(image, data);
  testkit::ChildProcess first(TOVASK_PATH, {"--port", board.port(), "--after", "no_reset", "write_flash", "0x10000", image});
  // Wait until the first job is writing: the port is surely open then.
  for (;;) {
    const std::optional<std::string> line = first.read_line(std::chrono::seconds(30));
    ASSERT_TRUE(line.has_value()) << "the first job never reached its write";
    if (line->find("Compressed ") == 0) break;
  }
  const auto second = run_tovask({"--port", board.port(), "read_mac"}, std::chrono::seconds(10));
  EXPECT_NE(second.status, 0) << second.out << second.err;
  EXPECT_NE((second.out + second.err).find("Port " + board.port() + " is in use by another program"), std::string::npos)
      << second.out << second.err;
  const auto r = first.finish(std::chrono::seconds(120));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Hash of data verified."), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tovask::test
