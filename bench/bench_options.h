#pragma once
// The benchmark's command line: which part of the matrix to run.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "testkit/image_kinds.h"

namespace tovask::bench {

struct BenchOptions {
  std::vector<std::string> families{"esp8266", "esp32", "esp32c3"};
  std::vector<bool> stub_paths{true, false};  // true: the default (stub) path, false: --no-stub
  std::vector<std::uint32_t> bauds{115200, 460800, 921600, 2000000};
  std::vector<std::uint32_t> sizes_mib{1, 4};
  std::vector<testkit::ImageKind> kinds{testkit::ImageKind::random, testkit::ImageKind::firmware,
                                        testkit::ImageKind::erased};
  // Which jobs (--op): writes, reads, the connection alone, and skip-unchanged re-writes.
  bool writes = true;
  bool reads = true;
  bool connects = true;
  bool skips = true;
  std::uint32_t read_mib = 1;
};

struct HelpRequested {};

// The options, a request for the usage text, or a message naming what was wrong.
std::variant<BenchOptions, HelpRequested, std::string> parse_bench_options(const std::vector<std::string>& args);

extern const char* const BENCH_USAGE;

}  // namespace tovask::bench
