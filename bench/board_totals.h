#pragma once
// What a paced simulated board reports about one run in its log: the bytes that crossed the
// line each way and the modelled time its flash spent erasing and programming.

#include <cstdint>
#include <optional>
#include <string>

namespace tovask::bench {

struct BoardTotals {
  std::uint64_t to_board = 0;    // bytes the host sent
  std::uint64_t from_board = 0;  // bytes the board sent
  double flash_s = 0;
  double wire_s = 0;             // the time those bytes need on the line, each at its rate
  bool faults = false;           // the log holds an emulated-chip fault event
};

// The last "totals" line of the log (the board writes one at each reset, baud change and its
// stop, each counting from the board's start), with the line time added up segment by segment
// between them at the rate then in force (115200 baud from the start); nothing when the file has
// no totals line.
std::optional<BoardTotals> read_board_totals(const std::string& log_path);

}  // namespace tovask::bench
