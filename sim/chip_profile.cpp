/*
 * Finds a family's profile and finds a family from its command-line name, searching in the order
 * all_chips lists the families.
 */
#include "sim/chip_profile.h"

namespace tovask::sim {

FlashRange erase_covered_sectors(std::uint32_t offset, std::uint32_t erase_size) { return {offset, erase_size}; }

const ChipProfile& chip_profile(Chip chip) {
  switch (chip) {
    case Chip::esp8266:
      return esp8266_profile();
    case Chip::esp32:
      return esp32_profile();
    case Chip::esp32c3:
      return esp32c3_profile();
  }
  // Reached only by a value outside the three enumerators, which then gets the ESP8266 profile.
  return esp8266_profile();
}

const std::vector<Chip>& all_chips() {
  static const std::vector<Chip> chips{Chip::esp8266, Chip::esp32, Chip::esp32c3};
  return chips;
}

std::optional<Chip> chip_named(std::string_view name) {
  for (Chip chip : all_chips())
    if (chip_profile(chip).name == name) return chip;
  return std::nullopt;
}

}  // namespace tovask::sim
