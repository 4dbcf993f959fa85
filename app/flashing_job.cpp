#include "app/flashing_job.h"

#include <exception>

#include "app/argument_vector.h"
#include "engine/cli/exit_request.h"
#include "engine/common/output_sink.h"
#include "engine/platform/serial_port_error.h"

namespace quenmar {

JobOutcome run_flashing_job(const FlashConfig& config, const EngineEntry& engine, tovask::StopSignal& stop,
                            const std::function<void(const std::string&)>& report_error, std::ostream& err) {
  try {
    std::vector<std::string> args = flash_arguments(config);
    tovask::output::write(command_echo(args));
    tovask::output::flush();
    engine(args, stop);
    tovask::output::write(FLASH_SUCCESS_TEXT);
    tovask::output::flush();
    return JobOutcome::flashed;
  } catch (const tovask::SerialPortError& e) {
    tovask::output::flush();
    report_error(e.what());
    err << "Flashing failed: serial port error: " << e.what() << "\n";
    return JobOutcome::port_error;
  } catch (const tovask::ExitRequest& request) {
    tovask::output::flush();
    err << request.text();
    return JobOutcome::exited;
  } catch (const std::exception& e) {
    tovask::output::flush();
    err << "Flashing failed: " << e.what() << "\n";
    return JobOutcome::failed;
  } catch (...) {
    err << "Flashing failed: unknown error\n";
    return JobOutcome::failed;
  }
}

}  // namespace quenmar
