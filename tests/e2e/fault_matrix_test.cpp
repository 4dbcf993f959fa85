// The real tovask against a board that fails at one protocol step in one way: an answer lost
// or damaged, a board gone silent, a request refused, the port vanishing. Whatever happens,
// the run ends in bounded time with one error line (or succeeds with the right data), the
// port is let go, a failed read leaves no file, and the flash holds nothing but what the
// write announced. Each case prints how long it took: README's reliability table comes from
// those figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "board_process.h"
#include "board_temp_dir.h"
#include "tovask_process.h"

namespace tovask::test {
namespace {

enum class Fault { drop, corrupt, silence, fail, vanish };
enum class Path { stub, rom };
enum class Job { write, read, erase };

struct Phase {
  const char* name;
  std::uint8_t op;      // the request the fault is aimed at on the stub path
  std::uint8_t rom_op;  // and on the ROM path, where writes go uncompressed
  std::uint64_t frame;  // which frame after that request a lost or damaged answer hits
  std::uint64_t request;  // which request of that opcode falls silent, fails or loses the port
  Job job;
  bool raise_baud;
};

// The write puts IMAGE_SIZE random bytes at IMAGE_ADDR: random, so compressed blocks time out
// after the short floor, and a size off the sector grid, so the last sector is partly erased.
constexpr std::uint32_t FLASH_SIZE = 1u << 20;
constexpr std::uint32_t IMAGE_ADDR = 0x10000;
constexpr std::uint32_t IMAGE_SIZE = 40 * 1024 + 100;
constexpr std::uint32_t READ_SIZE = 0x3000;
constexpr std::uint32_t ERASE_SIZE = 0x2000;
// A hang guard only: the slow cases (a silent board during sync: every connection attempt
// the command line makes, about 25 s) need a fraction of it.
constexpr auto HANG_GUARD = std::chrono::seconds(150);
// A board that fails every SYNC sends one answer where eight are due: each of the 70
// connection tries then waits out a 3 s time-out for the second, about 230 s in all.
constexpr auto SYNC_FAILURE_HANG_GUARD = std::chrono::seconds(280);

const Phase PHASES[] = {
    {"Sync", 0x08, 0x08, 1, 1, Job::write, false},
    {"ChipDetection", 0x0A, 0x0A, 1, 1, Job::write, false},
    {"StubUpload", 0x07, 0x07, 2, 2, Job::write, false},
    {"StubGreeting", 0x06, 0x06, 2, 1, Job::write, false},
    {"BaudChange", 0x0F, 0x0F, 1, 1, Job::write, true},
    {"FlashBegin", 0x10, 0x02, 1, 1, Job::write, false},
    {"DataBlocks", 0x11, 0x03, 2, 2, Job::write, false},
    {"Digest", 0x13, 0x13, 1, 1, Job::write, false},
    {"ReadBack", 0xD2, 0xD2, 2, 1, Job::read, false},
    {"Erase", 0xD1, 0xD1, 1, 1, Job::erase, false},
};

// The ESP32-C3 alone asks for the security information while detecting it (its date
// register matches no family); a failed or short answer falls back to the ROM's magic word.
constexpr Phase SECURITY_INFO{"SecurityInfo", 0x14, 0x14, 1, 1, Job::write, false};

struct Case {
  Phase phase;
  Fault fault;
  Path path;
  const char* chip = "esp32";
  std::uint8_t op() const { return path == Path::stub ? phase.op : phase.rom_op; }
};

const char* fault_name(Fault f) {
  switch (f) {
    case Fault::drop: return "LostAnswer";
    case Fault::corrupt: return "CorruptedByte";
    case Fault::silence: return "Silence";
    case Fault::fail: return "FailureStatus";
    case Fault::vanish: return "PortVanishes";
  }
  return "";
}

// The stub's own steps (upload, greeting, read-back, region erase) have no counterpart on the
// ROM path; the ESP32 ROM loader does digests and baud changes itself, and erases at the
// flash begin.
bool exists_on(const Phase& p, Path path) {
  if (path == Path::stub) return true;
  return p.op != 0x07 && p.op != 0x06 && p.op != 0xD2 && p.op != 0xD1;
}

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (const Phase& p : PHASES)
    for (Path path : {Path::stub, Path::rom})
      if (exists_on(p, path))
        for (Fault f : {Fault::drop, Fault::corrupt, Fault::silence, Fault::fail, Fault::vanish})
          // Sync is the same on both paths; its slowest case runs once.
          if (!(p.op == 0x08 && f == Fault::fail && path == Path::rom)) cases.push_back({p, f, path});
  // The ESP8266 writes through its own stub and through a ROM loader that erases by its own
  // rule at the flash begin and has no digest.
  for (const Phase& p : PHASES)
    for (Path path : {Path::stub, Path::rom})
      if (p.op == 0x10 || p.op == 0x11 || (p.op == 0x13 && path == Path::stub))
        for (Fault f : {Fault::drop, Fault::corrupt, Fault::silence, Fault::fail, Fault::vanish})
          cases.push_back({p, f, path, "esp8266"});
  // The ESP32-C3 has its own ROM loader (20-byte flash begins, 4 status bytes) and its own
  // RISC-V stub: every step but the sync, which is the same for every chip, on both paths.
  for (const Phase& p : PHASES)
    for (Path path : {Path::stub, Path::rom})
      if (p.op != 0x08 && exists_on(p, path))
        for (Fault f : {Fault::drop, Fault::corrupt, Fault::silence, Fault::fail, Fault::vanish})
          cases.push_back({p, f, path, "esp32c3"});
  for (Path path : {Path::stub, Path::rom})
    for (Fault f : {Fault::drop, Fault::corrupt, Fault::silence, Fault::fail, Fault::vanish})
      cases.push_back({SECURITY_INFO, f, path, "esp32c3"});
  return cases;
}

std::string hex(unsigned v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%02x", v);
  return text;
}

std::string fault_spec(const Case& c) {
  const std::string op = hex(c.op());
  switch (c.fault) {
    case Fault::drop: return "drop-answer-op:" + op + ":" + std::to_string(c.phase.frame);
    case Fault::corrupt: return "corrupt-op:" + op + ":" + std::to_string(c.phase.frame);
    case Fault::silence: return "silent-op:" + op + ":" + std::to_string(c.phase.request);
    case Fault::fail: return "fail:" + op;
    case Fault::vanish: return "vanish-op:" + op + ":" + std::to_string(c.phase.request);
  }
  return "";
}

Bytes random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(gen());
  return b;
}

// Named in test names already; this keeps gtest from dumping the bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.phase.name << " " << fault_name(c.fault); }

class FaultMatrix : public ::testing::TestWithParam<Case> {};

TEST_P(FaultMatrix, EndsBoundedAndSafe) {
  const Case& c = GetParam();
  // The board's flash starts with a pattern no step writes, so any change shows.
  TempDir dir;
  const Bytes before = random_bytes(FLASH_SIZE, 1);
  write_file(dir.file("flash.bin"), before);
  auto board = std::make_unique<BoardProcess>(std::vector<std::string>{
      "--chip", c.chip, "--log", dir.file("board.log"), "--flash", dir.file("flash.bin"), "--flash-size", "1MB",
      "--fault", fault_spec(c)});
  const std::string port = board->port();
  ASSERT_FALSE(port.empty());
  const auto board_log = [&] {
    const Bytes b = read_file(dir.file("board.log"));
    return std::string(b.begin(), b.end());
  };

  const Bytes image = random_bytes(IMAGE_SIZE, 2);
  const std::string image_path = dir.file("image.bin");
  write_file(image_path, image);
  const std::string out_path = dir.file("read.bin");

  std::vector<std::string> args{"--port", port, "--after", "no_reset"};
  if (c.path == Path::rom) args.push_back("--no-stub");
  if (c.phase.raise_baud) args.insert(args.end(), {"--baud", "460800"});
  switch (c.phase.job) {
    case Job::write:
      args.insert(args.end(), {"write_flash", hex(IMAGE_ADDR), image_path});
      break;
    case Job::read:
      args.insert(args.end(), {"read_flash", hex(IMAGE_ADDR), hex(READ_SIZE), out_path});
      break;
    case Job::erase:
      args.insert(args.end(), {"erase_region", hex(IMAGE_ADDR), hex(ERASE_SIZE)});
      break;
  }

  const auto start = std::chrono::steady_clock::now();
  const auto r =
      run_tovask(args, c.phase.op == 0x08 && c.fault == Fault::fail ? SYNC_FAILURE_HANG_GUARD : HANG_GUARD);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const std::string outcome = r.status == 0 ? "recovered" : "status " + std::to_string(r.status);
  std::printf("matrix: %s %s %s %s: %s in %.1f s\n", c.chip, c.phase.name, fault_name(c.fault),
              c.path == Path::stub ? "stub" : "rom", outcome.c_str(), seconds);
  RecordProperty("seconds", std::to_string(seconds));
  RecordProperty("outcome", outcome);
  const std::string all = r.out + r.err;
  ASSERT_NE(r.status, -1) << "still running after the hang guard\n" << all;

  // One clear line: a fatal error (status 2), the port's own error (status 1), or success.
  if (c.fault == Fault::vanish) {
    EXPECT_TRUE(r.status == 1 || r.status == 2) << all;
  } else {
    EXPECT_TRUE(r.status == 0 || r.status == 2) << all;
  }
  if (r.status != 0) {
    EXPECT_EQ(count(all, "A fatal error occurred: "), 1) << all;
    const auto at = all.find("A fatal error occurred: ");
    if (at != std::string::npos) {
      const std::string line = all.substr(at, all.find('\n', at) - at);
      EXPECT_GT(line.size(), std::string("A fatal error occurred: ").size() + 10) << line;
    }
  }

  // The fault struck where it was aimed.
  const std::string log = board_log();
  switch (c.fault) {
    case Fault::drop: EXPECT_NE(log.find("\"answer-dropped\""), std::string::npos) << log; break;
    case Fault::silence: EXPECT_NE(log.find("\"silenced\""), std::string::npos) << log; break;
    case Fault::vanish: EXPECT_NE(log.find("\"vanished\""), std::string::npos) << log; break;
    case Fault::corrupt:
    case Fault::fail: EXPECT_NE(log.find("\"op\":\"" + hex(c.op()) + "\""), std::string::npos) << log; break;
  }
  EXPECT_EQ(log.find("\"crash\""), std::string::npos) << log;

  // The port was let go: the board saw the close, and a lost or damaged answer leaves a
  // board the next run can use.
  if (c.fault != Fault::vanish) {
    bool closed = false;
    for (int i = 0; i < 50 && !closed; ++i) {
      closed = board_log().find("\"event\":\"reset\"") != std::string::npos;
      if (!closed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(closed) << board_log();
  }
  if (c.fault == Fault::drop || c.fault == Fault::corrupt) {
    const auto again = run_tovask({"--port", port, "--no-stub", "--after", "no_reset", "chip_id"}, HANG_GUARD);
    EXPECT_EQ(again.status, 0) << again.out << again.err;
  }

  // Stop the board so its flash is on disk and compare.
  if (c.fault != Fault::vanish) board->stop();
  const Bytes after = read_file(dir.file("flash.bin"));
  ASSERT_EQ(after.size(), before.size());

  std::uint32_t lo = 0, hi = 0;  // the range the job announced it would change
  if (c.phase.job == Job::write) {
    lo = IMAGE_ADDR;
    hi = IMAGE_ADDR + (IMAGE_SIZE + 0xFFF) / 0x1000 * 0x1000;
  } else if (c.phase.job == Job::erase) {
    lo = IMAGE_ADDR;
    hi = IMAGE_ADDR + ERASE_SIZE;
  }
  std::size_t outside = 0, foreign = 0;
  for (std::uint32_t a = 0; a < FLASH_SIZE; ++a) {
    if (after[a] == before[a]) continue;
    if (a < lo || a >= hi) {
      ++outside;
      continue;
    }
    const bool written = c.phase.job == Job::write && a - lo < IMAGE_SIZE && after[a] == image[a - lo];
    if (after[a] != 0xFF && !written) ++foreign;
  }
  EXPECT_EQ(outside, 0u) << "bytes changed outside " << hex(lo) << ".." << hex(hi);
  EXPECT_EQ(foreign, 0u) << "bytes that are neither the old, erased nor the image's";

  // On the ROM path each 1 KiB block is written before its answer: the blocks answered
  // before the one the fault hit are in the flash.
  if (c.path == Path::rom && c.phase.op == 0x11 && c.fault != Fault::fail) {
    const std::size_t answered = (c.phase.request - 1) * 1024;
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(answered),
                           after.begin() + IMAGE_ADDR))
        << "a block the board answered is not in the flash";
  }
  if (r.status == 0) {
    if (c.phase.job == Job::write) {
      EXPECT_TRUE(std::equal(image.begin(), image.end(), after.begin() + IMAGE_ADDR)) << "success with wrong data";
    }
    if (c.phase.job == Job::erase) {
      EXPECT_TRUE(std::all_of(after.begin() + IMAGE_ADDR, after.begin() + IMAGE_ADDR + ERASE_SIZE,
                              [](std::uint8_t b) { return b == 0xFF; }));
    }
    if (c.phase.job == Job::read) {
      const Bytes got = read_file(out_path);
      EXPECT_TRUE(got.size() == READ_SIZE && std::equal(got.begin(), got.end(), before.begin() + IMAGE_ADDR))
          << "success with wrong data";
    }
  } else if (c.phase.job == Job::read) {
    EXPECT_FALSE(std::filesystem::exists(out_path)) << "a failed read left its file";
  }
}

// The ESP32 cases came first and carry no suffix.
std::string chip_suffix(const std::string& chip) {
  if (chip == "esp32") return "";
  if (chip == "esp8266") return "_Esp8266";
  return "_Esp32c3";
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.phase.name) + "_" + fault_name(info.param.fault) + "_" +
         (info.param.path == Path::stub ? "Stub" : "Rom") + chip_suffix(info.param.chip);
}

INSTANTIATE_TEST_SUITE_P(Phases, FaultMatrix, ::testing::ValuesIn(all_cases()), case_name);

}  // namespace
}  // namespace tovask::test
