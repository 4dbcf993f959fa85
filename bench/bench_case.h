#pragma once
// One measured job: a fresh paced simulated board, one tovask command against it, and the
// figures the table shows.

#include <cstdint>
#include <optional>
#include <string>

#include "bench/image_kinds.h"

namespace tovask::bench {

struct BenchCase {
  std::string family;  // esp8266 or esp32
  bool stub = true;    // false: --no-stub
  std::uint32_t baud = 115200;
  bool write = true;   // false: read_flash
  std::uint32_t size_mib = 1;
  ImageKind kind = ImageKind::firmware;  // writes only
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
};

// Why a combination cannot work, if it cannot.
std::optional<std::string> why_impossible(const BenchCase& c);

// Runs the case with the tovask and tovask-board programs at the given paths. Never throws:
// a failure is reported in the result with the tools' own words.
CaseResult run_case(const BenchCase& c, const std::string& tovask, const std::string& board);

}  // namespace tovask::bench
