// write_flash --skip-unchanged against the simulated board running our stub: only the sectors
// whose digest differs are sent, each run of them with its own begin and confirmed by its own
// digest; the sectors' digests prove the rest, with no second pass over the whole file.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <utility>

#include "scratch_board.h"
#include "tovask_process.h"

namespace tovask::test {
namespace {

constexpr std::uint32_t kAddress = 0x10000;
constexpr std::size_t kSector = 4096;

Bytes random_image(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

// The number after `"key":` in a log line; 0 when the key is not there.
std::uint32_t log_number(const std::string& line, const std::string& key) {
  const std::size_t at = line.find("\"" + key + "\":");
  if (at == std::string::npos) return 0;
  return static_cast<std::uint32_t>(std::stoul(line.substr(at + key.size() + 3)));
}

// (offset, size) of every compressed begin in a stretch of the board's log.
std::vector<std::pair<std::uint32_t, std::uint32_t>> compressed_begins(const std::string& log) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("\"op\":\"0x10\"") == std::string::npos) continue;
    out.emplace_back(log_number(line, "offset"), log_number(line, "size"));
  }
  return out;
}

// (address, size) of every flash digest request (0x13) in a stretch of the board's log.
std::vector<std::pair<std::uint32_t, std::uint32_t>> digest_requests(const std::string& log) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("\"op\":\"0x13\"") == std::string::npos) continue;
    out.emplace_back(log_number(line, "addr"), log_number(line, "size"));
  }
  return out;
}

using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

struct SkipUnchanged : ::testing::TestWithParam<const char*> {
  ScratchBoard board{GetParam()};
  std::size_t log_seen = 0;

  // Writes `image` with --skip-unchanged (and `extra` options); returns the output, and the log
  // of this run alone in `log`.
  std::string write(const Bytes& image, std::string& log, std::vector<std::string> extra = {}) {
    write_file(board.dir.file("fw.bin"), image);
    std::vector<std::string> args{"--port", board.port(), "--baud", "921600", "write_flash", "--skip-unchanged"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"0x10000", board.dir.file("fw.bin")});
    const RunResult result = run_tovask(args);
    EXPECT_EQ(result.status, 0) << result.out;
    const std::string whole = board.log();
    log = whole.substr(log_seen);
    log_seen = whole.size();
    EXPECT_EQ(log.find("\"event\":\"crash\""), std::string::npos) << log;
    return result.out;
  }

  Bytes flash(std::size_t from, std::size_t size) const {
    const Bytes all = read_file(board.dir.file("flash.bin"));
    return Bytes(all.begin() + static_cast<std::ptrdiff_t>(from), all.begin() + static_cast<std::ptrdiff_t>(from + size));
  }
};

TEST_P(SkipUnchanged, SendsOnlyTheRunsOfSectorsThatDiffer) {
  // Ten whole sectors and 1000 bytes of an eleventh.
  Bytes image = random_image(10 * kSector + 1000, 5);
  std::string log;

  std::string out = write(image, log);
  EXPECT_NE(out.find("\nSkipped 0 of 41960 bytes at 0x00010000: 0 of 11 sectors already held them.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(compressed_begins(log), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{kAddress, 41960}}));
  EXPECT_NE(log.find(R"("op":"0xd4","len":8,"offset":65536,"size":45056)"), std::string::npos) << log;

  // The same image again: nothing is sent, and the sectors' digests are the proof: no digest of
  // the whole file follows.
  out = write(image, log);
  EXPECT_NE(out.find("\nSkipped 41960 of 41960 bytes at 0x00010000: 11 of 11 sectors already held them.\n"
                     "Hash of data verified.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Writing at"), std::string::npos) << out;
  for (const char* op : {"\"op\":\"0x03\"", "\"op\":\"0x11\"", "\"op\":\"0xd0\"", "\"op\":\"0xd1\""})
    EXPECT_EQ(log.find(op), std::string::npos) << op << "\n" << log;
  EXPECT_TRUE(compressed_begins(log).empty()) << log;
  EXPECT_TRUE(digest_requests(log).empty()) << log;

  // One sector changed: one run of 4096 bytes.
  image[3 * kSector + 17] ^= 0x5A;
  out = write(image, log);
  EXPECT_NE(out.find("\nSkipped 37864 of 41960 bytes at 0x00010000: 10 of 11 sectors already held them.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(compressed_begins(log), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{kAddress + 0x3000, 4096}}));
  EXPECT_EQ(digest_requests(log), (Ranges{{kAddress + 0x3000, 4096}})) << log;

  // The first and the last (partial) sectors: two runs, the last one the file's 1000 bytes.
  image[0] ^= 1;
  image.back() ^= 1;
  out = write(image, log, {"--verify"});
  EXPECT_EQ(compressed_begins(log),
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{kAddress, 4096}, {kAddress + 0xA000, 1000}}));
  // Each run is confirmed over what it wrote (the last one over the file's bytes); --verify then
  // digests the whole file once more.
  EXPECT_EQ(digest_requests(log), (Ranges{{kAddress, 4096}, {kAddress + 0xA000, 1000}, {kAddress, 41960}})) << log;
  EXPECT_NE(out.find("\nSkipped 36864 of 41960 bytes at 0x00010000: 9 of 11 sectors already held them.\n"
                     "Hash of data verified.\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("-- verify OK (digest matched)\n"), std::string::npos) << out;

  EXPECT_EQ(flash(kAddress, image.size()), image);
  // The write leaves the rest of the file's last sector erased, skipped or not.
  EXPECT_EQ(flash(kAddress + image.size(), kSector - 1000), Bytes(kSector - 1000, 0xFF));
}

TEST_P(SkipUnchanged, TheLastSectorIsRewrittenWhenTheFlashAfterTheFileIsNotErased) {
  // The flash past the file's end, inside its last sector, holds something else: a write leaves
  // it erased, so the sector is not the same as what the write would leave.
  Bytes image = random_image(kSector + 100, 9);
  Bytes longer = image;
  longer.resize(2 * kSector, 0x00);
  std::string log;
  write(longer, log);
  const std::string out = write(image, log);
  EXPECT_NE(out.find("\nSkipped 4096 of 4196 bytes at 0x00010000: 1 of 2 sectors already held them.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(compressed_begins(log), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{kAddress + 0x1000, 100}}));
  EXPECT_EQ(flash(kAddress + image.size(), kSector - 100), Bytes(kSector - 100, 0xFF));
}

TEST_P(SkipUnchanged, ASectorThatDiffersOnlyInItsLastByteIsRewritten) {
  Bytes image = random_image(8 * kSector, 11);
  std::string log;
  write(image, log);
  image[6 * kSector - 1] ^= 0x80;
  const std::string out = write(image, log);
  EXPECT_NE(out.find("\nSkipped 28672 of 32768 bytes at 0x00010000: 7 of 8 sectors already held them.\n"
                     "Hash of data verified.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(compressed_begins(log), (Ranges{{kAddress + 5 * kSector, 4096}})) << log;
  EXPECT_EQ(digest_requests(log), (Ranges{{kAddress + 5 * kSector, 4096}})) << log;
  EXPECT_EQ(flash(kAddress, image.size()), image);
}

TEST_P(SkipUnchanged, AFlashShorterThanTheImagesRangeIsAClearError) {
  // The board has 4 MB; told it has 8 MB, the job asks for sectors past the flash's end.
  write_file(board.dir.file("fw.bin"), random_image(4 * kSector, 13));
  const Bytes before = read_file(board.dir.file("flash.bin"));
  const RunResult r = run_tovask({"--port", board.port(), "write_flash", "--flash_size", "8MB", "--skip-unchanged",
                                  "0x3FE000", board.dir.file("fw.bin")});
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find("\nA fatal error occurred: Failed to calculate sector digests (result was "), std::string::npos)
      << r.out;
  for (const char* success : {"Skipped", "Hash of data verified.", "Wrote "})
    EXPECT_EQ(r.out.find(success), std::string::npos) << success << "\n" << r.out;
  EXPECT_EQ(read_file(board.dir.file("flash.bin")), before);
}

INSTANTIATE_TEST_SUITE_P(Chips, SkipUnchanged, ::testing::Values("esp8266", "esp32", "esp32c3"));

TEST(SkipUnchangedFaults, ARewrittenRunThatDoesNotHoldItsBytesFailsTheJob) {
  // The image is written on a sound board; then one sector changes, and on the same flash a
  // board fails that sector's writes, or damages the digest that answers for the run.
  struct Case {
    const char* chip;
    const char* fault;
    const char* error;
  };
  for (const Case& c : {
           Case{"esp8266", "flash-fail:0x15100", "\nA fatal error occurred: Failed to "},
           // The ESP32 stub starts its page programs by command, and a flash that does not
           // program says nothing: the run's digest tells.
           Case{"esp32", "flash-fail:0x15100", "\nA fatal error occurred: MD5 of file does not match data in flash!"},
           // The first byte of the run's digest inverted: the digest mismatch of any write.
           Case{"esp8266", "corrupt-op:0x13:1@8", "\nA fatal error occurred: MD5 of file does not match data in flash!"},
           Case{"esp32", "corrupt-op:0x13:1@8", "\nA fatal error occurred: MD5 of file does not match data in flash!"},
           // So does the ESP32-C3's: the run's digest tells.
           Case{"esp32c3", "flash-fail:0x15100", "\nA fatal error occurred: MD5 of file does not match data in flash!"},
           Case{"esp32c3", "corrupt-op:0x13:1@8", "\nA fatal error occurred: MD5 of file does not match data in flash!"},
       }) {
    SCOPED_TRACE(std::string(c.chip) + " " + c.fault);
    ScratchBoard board(c.chip);
    Bytes image = random_image(16 * kSector, 17);
    write_file(board.dir.file("fw.bin"), image);
    ASSERT_EQ(run_tovask({"--port", board.port(), "write_flash", "0x10000", board.dir.file("fw.bin")}).status, 0);
    board.process.reset();  // the flash file is the board's alone while it runs
    board.process = std::make_unique<BoardProcess>(std::vector<std::string>{
        "--chip", c.chip, "--flash", board.dir.file("flash.bin"), "--fault", c.fault});
    image[5 * kSector + 7] ^= 0x01;
    write_file(board.dir.file("fw.bin"), image);
    const RunResult r = run_tovask(
        {"--port", board.port(), "write_flash", "--skip-unchanged", "0x10000", board.dir.file("fw.bin")});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find(c.error), std::string::npos) << r.out;
    EXPECT_EQ(count(r.out, "A fatal error occurred: "), 1) << r.out;
    EXPECT_EQ(r.out.find("Hash of data verified."), std::string::npos) << r.out;
  }
}

TEST(SkipUnchangedRefusals, RomLoaderAndEraseAllAreRefusedBeforeAnythingIsWritten) {
  ScratchBoard board("esp8266");
  write_file(board.dir.file("fw.bin"), Bytes(100, 0x42));
  const std::string fw = board.dir.file("fw.bin");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  for (const Case& c :
       {Case{{"--no-stub", "write_flash", "--skip-unchanged", "0x10000", fw},
             "--skip-unchanged needs the flasher stub to compute the digest of each flash sector, which the ESP8266 "
             "ROM loader cannot do. Nothing was written; leave out --no-stub, or --skip-unchanged."},
        Case{{"write_flash", "--skip-unchanged", "--erase-all", "0x10000", fw},
             "--skip-unchanged and --erase-all cannot be combined: erasing the whole flash first leaves no sector "
             "unchanged. Nothing was written; leave out one of them."}}) {
    std::vector<std::string> args{"--port", board.port()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult result = run_tovask(args);
    EXPECT_EQ(result.status, 2) << result.out;
    EXPECT_NE(result.out.find("\nA fatal error occurred: " + c.message + "\n"), std::string::npos) << result.out;
  }
  const std::string log = board.log();
  for (const char* op : {"\"op\":\"0x03\"", "\"op\":\"0x10\"", "\"op\":\"0x11\"", "\"op\":\"0xd0\"", "\"op\":\"0xd4\""})
    EXPECT_EQ(log.find(op), std::string::npos) << op << "\n" << log;
}

}  // namespace
}  // namespace tovask::test
