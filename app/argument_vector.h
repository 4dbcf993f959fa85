#pragma once
// The engine command a flashing job runs, built from the settings record.

#include <string>
#include <vector>

#include "app/flash_config.h"

namespace quenmar {

// "--port" PORT (left out when the port is the auto-select entry), "--baud" RATE, "--after"
// "no_reset", "write_flash", "--flash_mode" MODE, "0x00000", FILE, and "--erase-all" last when
// erasing. Needs `config.is_complete()`.
std::vector<std::string> flash_arguments(const FlashConfig& config);

// The same job for the production window's boards: the settings' own port left out, as each
// board's job is bound to its board's port. Needs the settings' firmware file.
std::vector<std::string> board_flash_arguments(FlashConfig config);

// The engine's monitor at `baud`: "--port" PORT (left out for the auto-select entry: the
// engine then takes TOVASK_PORT or the system's only port), "--after" "hard_reset" (the board
// restarts into its program) or "no_reset" (the monitor attaches to what runs), "monitor",
// "--monitor-baud" RATE, "--no-input": it sends the board nothing, leaves the process's
// standard input and terminal alone, and runs until it is stopped.
std::vector<std::string> monitor_arguments(const std::string& port, int baud, bool reset);

// The echo printed before the engine runs: "Command: tovask " and the elements joined by single
// blanks, unquoted, then an empty line.
std::string command_echo(const std::vector<std::string>& arguments);

}  // namespace quenmar
