/*
 * Recognizes the flash-fail fault kind by its prefix and appends its address to the caller's list,
 * leaving every other kind to other parsers.
 */
#include "sim/flash_fault.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "engine/common/number_text.h"

namespace tovask::sim {

bool parse_flash_fault(std::string_view spec, std::vector<std::uint32_t>& addresses) {
  constexpr std::string_view KIND = "flash-fail:";
  if (spec.substr(0, KIND.size()) != KIND) return false;
  const std::optional<std::uint64_t> value = parse_hex_or_decimal(spec.substr(KIND.size()));
  // A value past 32 bits, such as flash-fail:0x100000000, throws rather than being cut down to
  // address 0.
  if (!value || *value > 0xFFFFFFFFu)
    throw std::invalid_argument("fault '" + std::string(spec) + "': ADDRESS must be a flash address (decimal or 0x hex)");
  addresses.push_back(static_cast<std::uint32_t>(*value));
  return true;
}

}  // namespace tovask::sim
