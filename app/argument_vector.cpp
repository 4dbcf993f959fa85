/*
 * Turns settings into the engine's argument lists for flash jobs, board jobs and monitor runs, and
 * makes the command echo.
 */
#include "app/argument_vector.h"

#include "app/app_constants.h"

namespace quenmar {

std::vector<std::string> flash_arguments(const FlashConfig& config) {
  std::vector<std::string> args;
  const std::string port = config.port.value_or("");
  // An unset port becomes "". Only a port starting with the auto-select text drops "--port".
  if (!port.starts_with(auto_select)) {
    args.push_back("--port");
    args.push_back(port);
  }
  args.insert(args.end(), {"--baud", std::to_string(config.baud), "--after", "no_reset", "write_flash",
                           "--flash_mode", config.mode, "0x00000", config.firmware_path.value_or("")});
  if (config.erase_before_flash) args.push_back("--erase-all");
  return args;
}

std::vector<std::string> board_flash_arguments(FlashConfig config) {
  // Setting the auto-select text here is what removes "--port" from the board's list.
  config.port = std::string(auto_select);
  return flash_arguments(config);
}

std::vector<std::string> monitor_arguments(const std::string& port, int baud, bool reset) {
  std::vector<std::string> args;
  if (!port.starts_with(auto_select)) args.insert(args.end(), {"--port", port});
  args.insert(args.end(), {"--after", reset ? "hard_reset" : "no_reset", "monitor", "--monitor-baud",
                           std::to_string(baud), "--no-input"});
  return args;
}

std::string command_echo(const std::vector<std::string>& arguments) {
  std::string line = "Command: tovask";
  // Example: {"--baud", "115200"} gives "Command: tovask --baud 115200" followed by two newlines.
  for (const auto& a : arguments) line += " " + a;
  return line + "\n\n";
}

}  // namespace quenmar
