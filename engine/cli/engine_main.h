#pragma once
// The engine's single entry point. Front ends (the command line, the desktop application's
// flashing job) call `main` with an argument vector exactly as a command line gives it.

#include <optional>
#include <string>
#include <vector>

#include "engine/cli/device_run_flow.h"
#include "engine/common/job_context.h"
#include "engine/common/stop_signal.h"

namespace tovask {

// Parses and runs one command. Returns normally when the command completes. Engine errors
// (FatalError and subtypes), serial-port errors and file errors pass to the caller; help, usage
// errors and the subcommand-less call end it with an ExitRequest carrying the exit status.
// Without a vector it parses the process's arguments (set by the command-line entry).
void main(const std::optional<std::vector<std::string>>& argv = std::nullopt,
          const PortAccess& ports = system_port_access());

// The same, stoppable: `stop.request_stop()` from any other thread ends the call with a
// StoppedError ("Stopped at the user's request.") at the next block or wait, the port
// released. Progress events reach the installed output sink (engine/common/output_sink.h).
void main(const std::vector<std::string>& argv, StopSignal& stop, const PortAccess& ports = system_port_access());

// The same, as one job of possibly several running side by side: output, progress and record
// updates go to `job`, its stop signal stops it, and its port (when set) replaces the command
// line's. The record's command, seconds and error are filled in however the call ends; the
// exception still passes to the caller.
void main(const std::vector<std::string>& argv, JobContext& job, const PortAccess& ports = system_port_access());

// The text a failure of `main` leaves in a job's record: the message the command line prints
// after "A fatal error occurred: ", or a usage error's message.
std::string failure_text(const std::exception_ptr& failure);

// The command-line entry: runs `main` on the process's arguments and turns every ending into
// an exit status (0 done, 1 no subcommand, 2 fatal or usage error, 1 other failures).
int _main(int argc, const char* const* argv);

}  // namespace tovask
