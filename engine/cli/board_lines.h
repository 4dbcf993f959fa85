#pragma once
// What the user sees while jobs run on several boards: one live line per board on a terminal
// (live_board_lines.h), or each board's lines prefixed with its port elsewhere
// (prefixed_board_lines.h). Called from the boards' threads.

#include <memory>
#include <string>

#include "engine/common/job_result.h"
#include "engine/common/output_sink.h"

namespace tovask {

class BoardLines {
 public:
  virtual ~BoardLines() = default;

  // A board joins the run (called in the order the boards are listed, before its attempts).
  virtual void board_added(const std::string& /*port*/) {}
  // An attempt (1 of `attempts`, ...) starts on the board at `port`; its output goes to the sink.
  virtual std::shared_ptr<OutputSink> attempt_started(const std::string& port, unsigned attempt,
                                                      unsigned attempts) = 0;
  // The attempt ended; `last` when no further attempt follows.
  virtual void attempt_ended(const std::string& port, const JobResult& result, bool last) = 0;
  // The board's port went away (station mode): its line may go.
  virtual void board_gone(const std::string& /*port*/) {}
  // A line about the run as a whole (station mode's counts); replaces the previous one.
  virtual void status(const std::string& text) = 0;
  // No more changes: the last state stays on screen, and what follows is printed below it.
  virtual void finish() = 0;
};

// A board's stage and share of it, as live lines show it: "writing 45 %".
std::string stage_text(const ProgressEvent& event);

}  // namespace tovask
