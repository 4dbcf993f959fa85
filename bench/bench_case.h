#pragma once
// One measured job: a fresh paced simulated board, one tovask command against it, and the
// figures the table shows.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "testkit/image_kinds.h"

namespace tovask::bench {

// What one case runs: write_flash of an image, read_flash of the board's flash, read_mac (the
// connection alone: reset, sync, detection, the stub and the baud change), or write_flash
// --skip-unchanged of an image the flash already holds, unchanged or with one sector changed.
enum class BenchJob { write, read, connect, skip_unchanged, skip_one_changed };

// The job as the table names it.
std::string_view job_name(BenchJob job);

struct BenchCase {
  std::string family;  // esp8266 or esp32
  bool stub = true;    // false: --no-stub
  std::uint32_t baud = 115200;
  BenchJob job = BenchJob::write;
  std::uint32_t size_mib = 1;            // not for connect
  testkit::ImageKind kind = testkit::ImageKind::firmware;  // writes only
};

struct CaseResult {
  std::optional<std::string> skipped;  // why the combination cannot run
  std::optional<std::string> failed;   // what went wrong when it ran
  double wall_s = 0;
  std::uint64_t to_board = 0;
  std::uint64_t from_board = 0;
  double wire_limit_s = 0;
  double flash_s = 0;
  double ratio = 0;
  double cpu_ms_per_mib = 0;
  double peak_rss_mib = 0;
  double deflate_ratio = 1;  // of the written image
  // The job's wall time less that of read_mac on a fresh board of the same chip, path and rate:
  // what the job costs beyond the connection. Negative when not measured (the connection row).
  double after_connection_s = -1;
  // The engine's own figures and the board's (for the writes and the digest pass), as the
  // table's notes show them.
  std::string notes;
};

// Why a combination cannot work, if it cannot.
std::optional<std::string> why_impossible(const BenchCase& c);

// Runs the case with the tovask and tovask-board programs at the given paths. Never throws:
// a failure is reported in the result with the tools' own words.
CaseResult run_case(const BenchCase& c, const std::string& tovask, const std::string& board);

}  // namespace tovask::bench
