// The families the engine knows. Adding a family means adding its description here.
#include "engine/loader/chip_esp32.h"
#include "engine/loader/chip_esp8266.h"
#include "engine/loader/chip_family.h"

#include <algorithm>

#include <fmt/printf.h>

#include "engine/loader/errors.h"

namespace tovask {

// A static array built on the first call: ESP8266 first, then ESP32, and detection and the --chip
// list follow that order.
std::span<const ChipFamily* const> chip_families() {
  static const ChipFamily* const families[] = {&ESP8266ROM::family(), &ESP32ROM::family()};
  return families;
}

std::vector<std::string> chip_choices() {
  std::vector<std::string> choices{"auto"};
  for (const ChipFamily* family : chip_families()) choices.emplace_back(family->option_name);
  return choices;
}

// Three choices read "auto, esp8266 or esp32", two read "a or b", and one is printed alone.
std::string chip_choices_text() {
  const std::vector<std::string> choices = chip_choices();
  std::string text;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) text += i + 1 == choices.size() ? " or " : ", ";
    text += choices[i];
  }
  return text;
}

std::vector<std::string> vddsdio_choices() {
  std::vector<std::string> choices;
  for (const ChipFamily* family : chip_families()) {
    for (const std::string_view choice : family->vddsdio_choices) {
      // A setting offered by several families appears once, where it is first met, so the order
      // follows chip_families.
      if (std::find(choices.begin(), choices.end(), choice) == choices.end()) choices.emplace_back(choice);
    }
  }
  return choices;
}

// The names are gathered while searching, so the error lists every supported size. The match is
// exact and case-sensitive.
std::uint8_t flash_size_code(const ChipFamily& family, std::string_view name) {
  std::string names;
  for (const auto& entry : family.flash_sizes) {
    if (entry.name == name) return entry.code;
    names += (names.empty() ? "" : ", ") + std::string(entry.name);
  }
  throw FatalError(
      fmt::sprintf("Flash size '%s' is not supported by this chip type. Supported sizes: %s", name, names));
}

// The first family in chip_families order wins; nullptr means the chip is not one this engine
// knows.
const ChipFamily* family_by_date_reg(std::uint32_t value) {
  for (const ChipFamily* family : chip_families())
    if (family->date_reg_value == value) return family;
  return nullptr;
}

// The name must match exactly, case included; "auto" and unknown names give nullptr.
const ChipFamily* family_by_option_name(std::string_view name) {
  for (const ChipFamily* family : chip_families())
    if (family->option_name == name) return family;
  return nullptr;
}

}  // namespace tovask
