#include "bench/bench_case.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "bench/board_totals.h"
#include "bench/measured_run.h"
#include "tests/support/child_process.h"

namespace tovask::bench {

namespace fs = std::filesystem;

namespace {

constexpr double MIB = 1024.0 * 1024.0;

// A scratch directory that goes with the object.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "tovask-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch directory");
    _path = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::remove_all(_path, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  fs::path operator/(const std::string& name) const { return _path / name; }

 private:
  fs::path _path;
};

void write_file(const fs::path& path, ByteView data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string last_line(const std::string& text) {
  std::string trimmed = text;
  while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r')) trimmed.pop_back();
  const auto at = trimmed.find_last_of("\n\r");
  return at == std::string::npos ? trimmed : trimmed.substr(at + 1);
}

std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

std::optional<std::string> why_impossible(const BenchCase& c) {
  if (c.family == "esp8266" && !c.stub && c.baud != 115200)
    return "the ESP8266 ROM loader cannot change baud (115200 only)";
  if (!c.stub && !c.write) return "the ROM loaders have no flash read command (stub only)";
  return std::nullopt;
}

CaseResult run_case(const BenchCase& c, const std::string& tovask, const std::string& board) {
  CaseResult r;
  if (auto why = why_impossible(c)) {
    r.skipped = why;
    return r;
  }
  try {
    ScratchDir dir;
    const std::size_t size = std::size_t{c.size_mib} << 20;
    const std::string flash_size = size > (4u << 20) ? "16MB" : "4MB";
    const fs::path log = dir / "board.log";
    std::vector<std::string> board_args{"--chip", c.family, "--pace", "--flash-size", flash_size, "--log", log.string()};
    Bytes content;
    if (c.write) {
      content = make_image(c.kind, size, c.family == "esp32");
      r.deflate_ratio = deflate_ratio(content);
      write_file(dir / "image.bin", content);
    } else {
      // Read back what is not erased, so nothing about the content makes the read easier.
      content = make_image(ImageKind::random, size, c.family == "esp32");
      write_file(dir / "flash.bin", content);
      board_args.insert(board_args.end(), {"--flash", (dir / "flash.bin").string()});
    }

    testing::ChildProcess sim(board, board_args);
    const auto port = sim.read_line(std::chrono::seconds(20));
    if (!port || port->empty()) {
      r.failed = "the board did not start: " + sim.finish(std::chrono::seconds(5)).err;
      return r;
    }
    std::vector<std::string> args{"--chip", c.family, "--port", *port, "--baud", std::to_string(c.baud)};
    if (!c.stub) args.push_back("--no-stub");
    if (c.write)
      args.insert(args.end(), {"write_flash", "0x0", (dir / "image.bin").string()});
    else
      args.insert(args.end(), {"read_flash", "0x0", hex(size), (dir / "back.bin").string()});
    // Bounded well above what the slowest path needs: the bytes at 115200 baud four times over,
    // plus the flash's own time for erasing and programming.
    const double worst_s = 4.0 * (static_cast<double>(size) * 10.0 / 115200.0 + 4.0 * static_cast<double>(c.size_mib)) + 60.0;
    const Measured m = run_measured(tovask, args, std::chrono::seconds(static_cast<long long>(worst_s)));
    sim.stop(std::chrono::seconds(20));

    r.wall_s = m.wall_s;
    r.peak_rss_mib = m.peak_rss_mib;
    r.cpu_ms_per_mib = m.cpu_s * 1000.0 / (static_cast<double>(size) / MIB);
    if (m.status != 0) {
      r.failed = "tovask " + std::string(m.status < 0 ? "was stopped at its time limit" : "exited " + std::to_string(m.status)) +
                 ": " + last_line(m.output);
      return r;
    }
    if (!c.write && read_file(dir / "back.bin") != content) {
      r.failed = "the bytes read back differ from the board's flash";
      return r;
    }
    const auto totals = read_board_totals(log.string());
    if (!totals) {
      r.failed = "the board's log has no totals line";
      return r;
    }
    if (totals->faults) r.failed = "the board's log shows a fault event (see the log of a rerun)";
    r.to_board = totals->to_board;
    r.from_board = totals->from_board;
    r.flash_s = totals->flash_s;
    r.wire_limit_s = totals->wire_s;
    const double bound = std::max(r.wire_limit_s, r.flash_s);
    r.ratio = bound > 0 ? r.wall_s / bound : 0;
  } catch (const std::exception& e) {
    r.failed = e.what();
  }
  return r;
}

}  // namespace tovask::bench
