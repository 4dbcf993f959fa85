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

// The echo printed before the engine runs: "Command: tovask " and the elements joined by single
// blanks, unquoted, then an empty line.
std::string command_echo(const std::vector<std::string>& arguments);

}  // namespace quenmar
