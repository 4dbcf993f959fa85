/*
 * run_case benchmarks one case. It skips combinations the loaders cannot run and writes the
 * scratch files and tovask arguments that the job needs. It may time a bare connection on a board
 * of its own, then runs the measured job against a board process started for it. It checks the
 * bytes for read and skip jobs and fills CaseResult from the measurement and the board log's
 * totals. Any thrown error becomes `failed`.
 */
#include "bench/bench_case.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "bench/board_request_span.h"
#include "bench/board_totals.h"
#include "bench/measured_run.h"
#include "testkit/child_process.h"

namespace tovask::bench {

namespace fs = std::filesystem;

namespace {

constexpr double MIB = 1024.0 * 1024.0;

// A scratch directory that goes with the object.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "tovask-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer itself, which is why the pattern is a mutable
    // string.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a scratch directory");
    _path = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    // Errors are ignored so that the destructor never throws.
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
  // A file that cannot be opened reads as empty Bytes, so the comparisons later fail instead of
  // throwing.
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
  // 24 bytes hold "0x", up to 16 hex digits and the terminating NUL.
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

std::string_view job_name(BenchJob job) {
  switch (job) {
    case BenchJob::write:
      return "write_flash";
    case BenchJob::read:
      return "read_flash";
    case BenchJob::connect:
      return "read_mac";
    case BenchJob::skip_unchanged:
    case BenchJob::skip_one_changed:
      return "write_flash --skip-unchanged";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

std::optional<std::string> why_impossible(const BenchCase& c) {
  if (c.family == "esp8266" && !c.stub && c.baud != 115200)
    return "the ESP8266 ROM loader cannot change baud (115200 only)";
  if (!c.stub && c.job == BenchJob::read) return "the ROM loaders have no flash read command (stub only)";
  if (!c.stub && (c.job == BenchJob::skip_unchanged || c.job == BenchJob::skip_one_changed))
    return "--skip-unchanged needs the stub's sector digests (stub only)";
  return std::nullopt;
}

namespace {

// What the engine itself reported for its writes: the bytes and seconds of its "Wrote ..."
// summary lines, added up.
std::string engine_write_figures(const std::string& output) {
  std::uint64_t bytes = 0;
  double seconds = 0;
  int writes = 0;
  // The line runs to the next newline, or to the end of the output when there is none. A line such
  // as "Wrote 4096 ... in 0.5 seconds" adds 4096 bytes and 0.5 s, and the " in " used is the last
  // one before " seconds".
  for (std::size_t at = output.find("Wrote "); at != std::string::npos; at = output.find("Wrote ", at + 1)) {
    unsigned long long n = 0;
    double t = 0;
    const std::string line = output.substr(at, output.find('\n', at) - at);
    const auto in = line.find(" seconds");
    const auto in_at = line.rfind(" in ", in);
    if (std::sscanf(line.c_str(), "Wrote %llu", &n) != 1 || in == std::string::npos || in_at == std::string::npos ||
        std::sscanf(line.c_str() + in_at, " in %lf", &t) != 1)
      continue;
    bytes += n;
    seconds += t;
    ++writes;
  }
  if (writes == 0) return "engine: wrote nothing";
  char text[96];
  std::snprintf(text, sizeof text, "engine: wrote %llu bytes in %.1f s", static_cast<unsigned long long>(bytes),
                seconds);
  return text;
}

// Starts a board, runs tovask against it and stops the board again. Returns the measured run,
// or the reason it could not run in `failed`.
struct BoardRun {
  Measured run;
  std::optional<std::string> failed;
};

BoardRun run_on_board(const std::string& board, const std::vector<std::string>& board_args, const std::string& tovask,
                      std::vector<std::string> args, double limit_s) {
  BoardRun result;
  testkit::ChildProcess sim(board, board_args);
  // The board process prints the port to use as its first line; no line within 20 s, or an empty
  // one, means it failed to start.
  const auto port = sim.read_line(std::chrono::seconds(20));
  if (!port || port->empty()) {
    result.failed = "the board did not start: " + sim.finish(std::chrono::seconds(5)).err;
    return result;
  }
  args.insert(args.begin(), {"--port", *port});
  result.run = run_measured(tovask, args, std::chrono::seconds(static_cast<long long>(limit_s)));
  // The board is stopped before the status is looked at, so it is stopped whether tovask succeeded
  // or not.
  sim.stop(std::chrono::seconds(20));
  if (result.run.status != 0) {
    // A negative status stands for the time limit having stopped tovask.
    result.failed = "tovask " +
                    std::string(result.run.status < 0 ? "was stopped at its time limit"
                                                      : "exited " + std::to_string(result.run.status)) +
                    ": " + last_line(result.run.output);
  }
  return result;
}

}  // namespace

CaseResult run_case(const BenchCase& c, const std::string& tovask, const std::string& board) {
  CaseResult r;
  if (auto why = why_impossible(c)) {
    r.skipped = why;
    return r;
  }
  try {
    ScratchDir dir;
    // For example, 8 MiB gives 8388608 bytes, which is above 4 MiB and selects "16MB"; 4 MiB
    // selects "4MB".
    const std::size_t size = std::size_t{c.size_mib} << 20;
    const std::string flash_size = size > (4u << 20) ? "16MB" : "4MB";
    const fs::path log = dir / "board.log";
    const fs::path flash = dir / "flash.bin";
    std::vector<std::string> board_args{"--chip", c.family, "--pace", "--flash-size", flash_size, "--log", log.string()};
    std::vector<std::string> connection{"--chip", c.family, "--baud", std::to_string(c.baud)};
    if (!c.stub) connection.push_back("--no-stub");
    // Bounded well above what the slowest path needs: the bytes at 115200 baud four times over,
    // plus the flash's own time for erasing and programming.
    const double worst_s = 4.0 * (static_cast<double>(size) * 10.0 / 115200.0 + 4.0 * static_cast<double>(c.size_mib)) + 60.0;

    const bool skip = c.job == BenchJob::skip_unchanged || c.job == BenchJob::skip_one_changed;
    Bytes content;
    std::vector<std::string> args = connection;
    switch (c.job) {
      case BenchJob::write:
        content = testkit::make_family_image(c.kind, size, c.family);
        r.deflate_ratio = testkit::deflate_ratio(content);
        write_file(dir / "image.bin", content);
        args.insert(args.end(), {"write_flash", "0x0", (dir / "image.bin").string()});
        break;
      case BenchJob::read:
        // Read back what is not erased, so nothing about the content makes the read easier.
        content = testkit::make_family_image(testkit::ImageKind::random, size, c.family);
        write_file(flash, content);
        board_args.insert(board_args.end(), {"--flash", flash.string()});
        args.insert(args.end(), {"read_flash", "0x0", hex(size), (dir / "back.bin").string()});
        break;
      case BenchJob::connect:
        args.push_back("read_mac");
        break;
      case BenchJob::skip_unchanged:
      case BenchJob::skip_one_changed: {
        content = testkit::make_family_image(c.kind, size, c.family);
        r.deflate_ratio = testkit::deflate_ratio(content);
        write_file(dir / "image.bin", content);
        // The image is written once by tovask on an unpaced board (the same bytes, header
        // patch included, in a fraction of the time); the measured job re-writes it.
        std::vector<std::string> first = connection;
        first.insert(first.end(), {"write_flash", "0x0", (dir / "image.bin").string()});
        // This board runs without --pace and keeps its flash in flash.bin, so the measured board
        // starts from what this write left.
        const BoardRun written = run_on_board(
            board, {"--chip", c.family, "--flash-size", flash_size, "--flash", flash.string()}, tovask, first, worst_s);
        if (written.failed) {
          r.failed = "writing the image first: " + *written.failed;
          return r;
        }
        // What the flash must hold after the re-write: what the first write left (its header
        // patched as the re-write patches it), with the changed byte.
        content = read_file(flash);
        if (c.job == BenchJob::skip_one_changed) {
          // For 1 MiB this is byte 524388. The XOR with 0x5A always changes the byte, and it is
          // applied alike to the image and to the expected flash.
          const std::size_t changed = size / 2 + 100;  // in the sector in the middle
          Bytes image = read_file(dir / "image.bin");
          image[changed] ^= 0x5A;
          content[changed] ^= 0x5A;
          write_file(dir / "image.bin", image);
        }
        board_args.insert(board_args.end(), {"--flash", flash.string()});
        args.insert(args.end(), {"write_flash", "--skip-unchanged", "0x0", (dir / "image.bin").string()});
        break;
      }
    }

    std::optional<double> connection_s;
    if (c.job != BenchJob::connect) {
      // The connection alone, on a board of its own, to take from the job's wall time.
      std::vector<std::string> mac = connection;
      mac.push_back("read_mac");
      const BoardRun connected = run_on_board(board, {"--chip", c.family, "--pace"}, tovask, mac, 120);
      // When this run fails, after_connection_s stays unset instead of the case failing.
      if (!connected.failed) connection_s = connected.run.wall_s;
    }

    const BoardRun job = run_on_board(board, board_args, tovask, args, worst_s);
    const Measured& m = job.run;
    r.wall_s = m.wall_s;
    r.peak_rss_mib = m.peak_rss_mib;
    // A connect job counts as 1 MiB, so cpu_ms_per_mib is then simply its CPU milliseconds.
    const double mib = c.job == BenchJob::connect ? 1.0 : static_cast<double>(size) / MIB;
    r.cpu_ms_per_mib = m.cpu_s * 1000.0 / mib;
    if (connection_s) r.after_connection_s = m.wall_s - *connection_s;
    // The timing figures are already recorded, so a failed run still reports how long it took.
    if (job.failed) {
      r.failed = job.failed;
      return r;
    }
    if (c.job == BenchJob::read && read_file(dir / "back.bin") != content) {
      r.failed = "the bytes read back differ from the board's flash";
      return r;
    }
    if (skip && read_file(flash) != content) {
      r.failed = "the flash does not hold the image after the re-write";
      return r;
    }
    if (c.job == BenchJob::write || skip) r.notes = engine_write_figures(m.output);
    if (skip) {
      // When the log gives a span for that request, it is put in front of the write figures.
      if (const auto span = request_span_s(log.string(), "0xd4")) {
        char text[64];
        std::snprintf(text, sizeof text, "stub's sector digests %.2f s; ", *span);
        r.notes = text + r.notes;
      }
    }
    const auto totals = read_board_totals(log.string());
    if (!totals) {
      r.failed = "the board's log has no totals line";
      return r;
    }
    // A fault marks the case failed, but the totals below are still filled in.
    if (totals->faults) r.failed = "the board's log shows a fault event (see the log of a rerun)";
    r.to_board = totals->to_board;
    r.from_board = totals->from_board;
    r.flash_s = totals->flash_s;
    r.wire_limit_s = totals->wire_s;
    const double bound = std::max(r.wire_limit_s, r.flash_s);
    // For example, a 12 s wall time against 10 s on the wire and 4 s of flash time gives 1.2; when
    // both bounds are 0 the ratio is 0.
    r.ratio = bound > 0 ? r.wall_s / bound : 0;
  } catch (const std::exception& e) {
    // This also catches scratch-directory and file errors; any fields set before the throw keep
    // their values.
    r.failed = e.what();
  }
  return r;
}

}  // namespace tovask::bench
