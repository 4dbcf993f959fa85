/*
 * Scans a board's log line by line. A line counts as a request when it holds an "op" key; the
 * first request with the wanted opcode starts the span, and the next request line of any opcode
 * ends it. The result is nothing when the log cannot be read, holds no such request, has nothing
 * after it, or either line lacks a readable "t".
 */
#include "bench/board_request_span.h"

#include <cstdlib>
#include <fstream>

namespace tovask::bench {

namespace {

// The value of "t" in a log line.
std::optional<double> time_of(const std::string& line) {
  const auto at = line.find("\"t\":");
  if (at == std::string::npos) return std::nullopt;
  const char* start = line.c_str() + at + 4;
  char* end = nullptr;
  const double t = std::strtod(start, &end);
  if (end == start) return std::nullopt;
  return t;
}

}  // namespace

std::optional<double> request_span_s(const std::string& log_path, std::string_view op) {
  std::ifstream in(log_path);
  const std::string wanted = "\"op\":\"" + std::string(op) + "\"";
  std::optional<double> started;
  for (std::string line; std::getline(in, line);) {
    if (line.find("\"op\":") == std::string::npos) continue;
    if (started) {
      const auto t = time_of(line);
      if (!t) return std::nullopt;
      return *t - *started;
    }
    if (line.find(wanted) != std::string::npos) {
      started = time_of(line);
      if (!started) return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace tovask::bench
