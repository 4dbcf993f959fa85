#pragma once
// The monitor subcommand: the serial monitor (engine/cli/serial_monitor.h) between the board
// and the user's terminal or standard streams. What the board sends goes to the output sink
// (standard output) as it comes; the monitor's own lines go to standard error.

#include "engine/cli/device_run_flow.h"
#include "engine/cli/parsed_args.h"

namespace tovask::operations {

void monitor(ParsedArgs& args, const PortAccess& ports);

}  // namespace tovask::operations
