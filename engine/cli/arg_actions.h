#pragma once
// The custom parsers of the flash-size, SPI-connection, address/file-pair and duration arguments.
// Each returns the value to store or throws ArgumentError with the message the user reads.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cli/field_value.h"

namespace tovask {

// Old megabit names ("4m") print three deprecation lines and continue with the new name.
// `allow_detect` adds "detect" to the known sizes (write set of the flash options).
std::string flash_size_action(const std::string& value, bool allow_detect);
// The flash size names --flash_size accepts (besides "detect" where detection is allowed).
std::vector<std::string_view> known_flash_sizes();

// "SPI" -> 0, "HSPI" -> 1 (any letter case), or five pins CLK,Q,D,HD,CS packed six bits each.
std::uint32_t spi_connection_action(const std::string& value);

// Address and file pairs: every file is opened, the sector ranges are checked for overlap in
// address order, and the pairs are returned in command-line order, files at their start.
std::vector<AddressFile> addr_filename_pair_action(const std::vector<std::string>& values);

// A time in seconds, a decimal number above 0 ("10", "0.5") of at most a year; returned as
// written. duration_seconds() reads a value this action accepted.
std::string duration_action(const std::string& value);
double duration_seconds(const std::string& value);

}  // namespace tovask
