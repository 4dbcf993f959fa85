#pragma once
// Board output on a terminal: one line per board, redrawn in place a few times a second:
//   /dev/ttyUSB0  ESP32    24:0a:c4:a1:b2:c3  writing 45 %
// with the result in green or red once the board is done, and a status line under them.

#include <functional>
#include <memory>

#include "engine/cli/board_lines.h"

namespace tovask {

// Draws on `out` (the process's sink, a terminal); `columns` gives the terminal's width.
std::unique_ptr<BoardLines> make_live_board_lines(std::shared_ptr<OutputSink> out, std::function<int()> columns);

}  // namespace tovask
