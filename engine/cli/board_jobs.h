#pragma once
// Jobs on many boards: the command line's run when it names several ports (or a pattern such
// as /dev/ttyUSB*), asks for station mode (--watch), a record file (--report) or retries
// (--retries). Each board's job runs on its own thread with its own job context, so a board
// that fails, hangs or vanishes leaves the others alone.
//   - One port (or auto-select) with --report or --retries: the job's output is today's, each
//     attempt's record is appended, and the exit status is the last attempt's.
//   - Several ports: one live line per board on a terminal, else each board's lines prefixed
//     with its port; a summary table at the end; exit status 0 only when every board succeeded,
//     else 2.
//   - Station mode: every matching port that appears gets the job once per appearance; the
//     first Ctrl-C ends once the running jobs end, the second stops them.

#include <string>
#include <vector>

#include "engine/cli/device_run_flow.h"
#include "engine/cli/parsed_args.h"

namespace tovask {

// Whether the parsed command line asks for this run rather than the plain one.
bool runs_board_jobs(const ParsedArgs& args);

// Runs the command line `words` (parsed as `plan`) on its boards; returns the exit status.
int run_board_jobs(const std::vector<std::string>& words, const ParsedArgs& plan, const PortAccess& ports);

}  // namespace tovask
