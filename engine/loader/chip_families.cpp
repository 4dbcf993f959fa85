// The families the engine knows. Adding a family means adding its description here.
#include "engine/loader/chip_esp32.h"
#include "engine/loader/chip_esp8266.h"
#include "engine/loader/chip_family.h"

#include <fmt/printf.h>

#include "engine/loader/errors.h"

namespace tovask {

std::span<const ChipFamily* const> chip_families() {
  static const ChipFamily* const families[] = {&ESP8266ROM::family(), &ESP32ROM::family()};
  return families;
}

std::uint8_t flash_size_code(const ChipFamily& family, std::string_view name) {
  std::string names;
  for (const auto& entry : family.flash_sizes) {
    if (entry.name == name) return entry.code;
    names += (names.empty() ? "" : ", ") + std::string(entry.name);
  }
  throw FatalError(
      fmt::sprintf("Flash size '%s' is not supported by this chip type. Supported sizes: %s", name, names));
}

const ChipFamily* family_by_date_reg(std::uint32_t value) {
  for (const ChipFamily* family : chip_families())
    if (family->date_reg_value == value) return family;
  return nullptr;
}

const ChipFamily* family_by_option_name(std::string_view name) {
  for (const ChipFamily* family : chip_families())
    if (family->option_name == name) return family;
  return nullptr;
}

}  // namespace tovask
