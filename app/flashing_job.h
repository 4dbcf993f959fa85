#pragma once
// One flashing job: the engine's write_flash command built from a settings copy, echoed, run
// in-process, and its ending turned into what the user sees. Free of any GUI so the failure
// rules can be tested with a stand-in engine.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/flash_config.h"
#include "engine/common/stop_signal.h"

namespace quenmar {

// The engine's entry point (tovask::main with a stop signal), or a stand-in.
using EngineEntry = std::function<void(const std::vector<std::string>& argv, tovask::StopSignal& stop)>;

enum class JobOutcome {
  flashed,     // the engine returned: the success text was printed
  port_error,  // a serial-port error: its text replaced the console
  failed,      // any other failure: the console keeps what was printed, and its reason is added
  exited,      // the engine's command line ended the run (help, usage error)
  stopped,     // a stop was requested: the engine said what it left behind, the reason is added
};

inline constexpr const char* FLASH_SUCCESS_TEXT =
    "\nFirmware successfully flashed. Unplug/replug or reset device \nto switch back to normal boot mode.\n";

// What the job tells its caller besides the output stream.
struct JobReports {
  // A serial-port error's text: the caller shows it in place of the console's text.
  std::function<void(const std::string&)> report_error;
  // The one line that says why any other failure ended the job ("A fatal error occurred: ...",
  // or the command line's "tovask write_flash: error: ..."): the caller adds it to the console.
  std::function<void(const std::string&)> report_failure;
};

// Runs the job on the calling thread. Output goes through the process-wide output stream;
// failures go to `reports` and, for the standard error stream, to `err`. Never throws.
// `stop` ends the engine's run early when requested from another thread.
JobOutcome run_flashing_job(const FlashConfig& config, const EngineEntry& engine, tovask::StopSignal& stop,
                            const JobReports& reports, std::ostream& err);

}  // namespace quenmar
