#pragma once
// Board output for logs and pipes: every complete line a board's job prints, prefixed with
// "[PORT] ". Progress pieces that a terminal would overwrite in place ("\rWriting at ...")
// collapse to the last one before the line ends, so a log gets one line per step.

#include <memory>

#include "engine/cli/board_lines.h"

namespace tovask {

// Lines go to `out` (the process's sink), whole lines at a time.
std::unique_ptr<BoardLines> make_prefixed_board_lines(std::shared_ptr<OutputSink> out);

}  // namespace tovask
