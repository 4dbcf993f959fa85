/*
 * Runs one flash job in-process and maps its ending to a JobOutcome. The job echoes the command,
 * calls the engine, then prints the success text or reports the failure. Reports go to the
 * optional callbacks and to err. Output is flushed before each report, so the console holds the
 * engine's text before the reason is added to it.
 */
#include "app/flashing_job.h"

#include <exception>
#include <string_view>

#include "app/argument_vector.h"
#include "engine/cli/exit_request.h"
#include "engine/common/output_sink.h"
#include "engine/loader/stopped_error.h"
#include "engine/platform/serial_port_error.h"

namespace quenmar {
namespace {

// The last line of a usage message: "<prog>: error: <message>".
std::string last_line(const std::string& text) {
  std::string_view rest(text);
  while (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
  const auto newline = rest.rfind('\n');
  return std::string(newline == std::string_view::npos ? rest : rest.substr(newline + 1));
}

void report(const std::function<void(const std::string&)>& to, const std::string& text) {
  // An unset callback is skipped, so a caller may leave either report empty.
  if (to) to(text);
}

}  // namespace

JobOutcome run_flashing_job(const FlashConfig& config, const EngineEntry& engine, tovask::StopSignal& stop,
                            const JobReports& reports, std::ostream& err) {
  try {
    std::vector<std::string> args = flash_arguments(config);
    tovask::output::write(command_echo(args));
    // The flush makes the echo appear before any engine output.
    tovask::output::flush();
    engine(args, stop);
    // This is reached only when the engine returned without throwing.
    tovask::output::write(FLASH_SUCCESS_TEXT);
    tovask::output::flush();
    return JobOutcome::flashed;
  } catch (const tovask::StoppedError& e) {
    // The engine has said what the stop left behind (a range now partly written); the reason
    // is worded as the command line words it.
    tovask::output::flush();
    report(reports.report_failure, std::string("A fatal error occurred: ") + e.what());
    err << "Flashing stopped: " << e.what() << "\n";
    return JobOutcome::stopped;
  } catch (const tovask::SerialPortError& e) {
    tovask::output::flush();
    report(reports.report_error, e.what());
    err << "Flashing failed: serial port error: " << e.what() << "\n";
    return JobOutcome::port_error;
  } catch (const tovask::ExitRequest& request) {
    tovask::output::flush();
    // A zero status (such as help) is not a failure, so no line is reported; the text still goes
    // to err.
    if (request.status() != 0) report(reports.report_failure, last_line(request.text()));
    err << request.text();
    return JobOutcome::exited;
  } catch (const std::exception& e) {
    tovask::output::flush();
    // Worded as the command line words it.
    report(reports.report_failure, std::string("A fatal error occurred: ") + e.what());
    err << "Flashing failed: " << e.what() << "\n";
    return JobOutcome::failed;
  } catch (...) {
    // Any other thrown value still yields an outcome, which keeps the promise that this never
    // throws.
    report(reports.report_failure, "A fatal error occurred: unknown error");
    err << "Flashing failed: unknown error\n";
    return JobOutcome::failed;
  }
}

}  // namespace quenmar
