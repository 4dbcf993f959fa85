#pragma once
// A flash that fails at chosen addresses (--fault flash-fail:ADDRESS): an erase or a program
// that touches one of them does not happen, and the ROM's flash functions report an error
// for it, as with a worn-out or protected part of the chip.

#include <cstdint>
#include <string_view>
#include <vector>

namespace tovask::sim {

// Takes a "flash-fail:ADDRESS" specification into addresses and returns true; returns false
// for any other fault kind. Throws std::invalid_argument for a bad or missing address.
bool parse_flash_fault(std::string_view spec, std::vector<std::uint32_t>& addresses);

}  // namespace tovask::sim
