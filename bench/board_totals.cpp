/*
 * Reads the board's log once, noting fault events, following baud changes and keeping the last
 * totals line as the result. Each totals line counts bytes from the board's start, so only the
 * growth since the previous totals line is charged, at the rate then in force and ten bit times
 * per byte.
 */
#include "bench/board_totals.h"

#include <algorithm>
#include <fstream>
#include <string_view>

namespace tovask::bench {

namespace {

std::optional<std::uint64_t> number_after(std::string_view line, std::string_view key) {
  const std::string quoted = "\"" + std::string(key) + "\":";
  const auto at = line.find(quoted);
  if (at == std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  bool any = false;
  // Reads the decimal digits right after the key's colon; a value with no leading digit, such as a
  // quoted one, gives nothing.
  for (std::size_t i = at + quoted.size(); i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    value = value * 10 + static_cast<std::uint64_t>(line[i] - '0');
    any = true;
  }
  if (!any) return std::nullopt;
  return value;
}

}  // namespace

std::optional<BoardTotals> read_board_totals(const std::string& log_path) {
  std::ifstream in(log_path);
  std::optional<BoardTotals> totals;
  bool faults = false;
  double rate = 115200;
  double wire_s = 0;
  std::uint64_t counted = 0;
  std::string line;
  while (std::getline(in, line)) {
    for (std::string_view fault : {"\"rx-overflow\"", "\"tx-overflow\"", "\"tx-garbled\"", "\"rx-fifo-alias-read\"",
                                   "\"rom-ram-write\"", "\"rom-misuse\"", "\"rom-read\"", "\"flash-not-attached\"",
                                   "\"crash\""})
      if (line.find("\"event\":" + std::string(fault)) != std::string::npos) faults = true;
    if (line.find("\"event\":\"baud\"") != std::string::npos) {
      // A baud line with no rate, or a rate of 0, leaves the previous rate in force.
      if (const auto baud = number_after(line, "baud"); baud && *baud > 0) rate = static_cast<double>(*baud);
      continue;
    }
    if (line.find("\"event\":\"totals\"") == std::string::npos) continue;
    const auto rx = number_after(line, "rx");
    const auto tx = number_after(line, "tx");
    const auto flash = number_after(line, "flash_us");
    if (!rx || !tx || !flash) continue;
    const std::uint64_t bytes = *rx + *tx;
    // Example: totals of 11520 bytes at 115200 baud add 1 s, and a later total of 103680 at 921600
    // adds (103680 - 11520) * 10 / 921600 = 1 s. A count that did not grow adds nothing.
    if (bytes > counted) wire_s += static_cast<double>(bytes - counted) * 10.0 / rate;
    counted = std::max(counted, bytes);
    totals = BoardTotals{*rx, *tx, static_cast<double>(*flash) / 1e6, wire_s, false};
  }
  // The fault flag covers the whole log, including lines after the last totals line.
  if (totals) totals->faults = faults;
  return totals;
}

}  // namespace tovask::bench
