// The families the engine knows. Adding a family means adding its description here.
#include <algorithm>
#include <cctype>
#include <utility>

#include <fmt/printf.h>

#include "engine/chips/chip_family.h"
#include "engine/chips/esp32_family.h"
#include "engine/chips/esp32c3_family.h"
#include "engine/chips/esp8266_family.h"
#include "engine/common/fatal_error.h"

namespace tovask {

// The array is built once on first use. Every lookup below walks it in this order, so when two
// families match, the earlier one wins.
std::span<const ChipFamily* const> chip_families() {
  static const ChipFamily* const families[] = {&esp8266_family(), &esp32_family(), &esp32c3_family()};
  return families;
}

// 'auto' always comes first, then each family's option name in table order.
std::vector<std::string> chip_choices() {
  std::vector<std::string> choices{"auto"};
  for (const ChipFamily* family : chip_families()) choices.emplace_back(family->option_name);
  return choices;
}

// Three choices a, b and c give 'a, b or c', two give 'a or b', and one is returned alone.
std::string chip_choices_text() {
  const std::vector<std::string> choices = chip_choices();
  std::string text;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) text += i + 1 == choices.size() ? " or " : ", ";
    text += choices[i];
  }
  return text;
}

std::vector<std::string_view> flash_size_names() {
  std::vector<std::string_view> names;
  for (const ChipFamily* family : chip_families()) {
    for (const FlashSizeCode& entry : family->flash_sizes) {
      // A size that several families share is listed once, where it first appears.
      if (std::find(names.begin(), names.end(), entry.name) == names.end()) names.push_back(entry.name);
    }
  }
  // The tables are in header-code order, where "512KB" (code 0) precedes "256KB".
  auto is_kilobytes = [](std::string_view name) { return name.ends_with("KB"); };
  // Every kilobyte size comes before every other size, so '256KB' precedes '512KB'. Names that are
  // not kilobyte sizes compare equal, so the stable sort keeps them in first-seen order.
  std::stable_sort(names.begin(), names.end(), [&](std::string_view a, std::string_view b) {
    if (is_kilobytes(a) != is_kilobytes(b)) return is_kilobytes(a);
    // Kilobyte sizes by their number (no leading zeros: a shorter one is smaller).
    return is_kilobytes(a) && std::pair(a.size(), a) < std::pair(b.size(), b);
  });
  return names;
}

std::vector<std::string> vddsdio_choices() {
  std::vector<std::string> choices;
  for (const ChipFamily* family : chip_families()) {
    for (const std::string_view choice : family->vddsdio_choices) {
      // A choice that several families share is kept once, in first-seen order.
      if (std::find(choices.begin(), choices.end(), choice) == choices.end()) choices.emplace_back(choice);
    }
  }
  return choices;
}

// The names are gathered during the search, so the list is complete only when nothing matched; the
// FatalError then names every size this family supports.
std::uint8_t flash_size_code(const ChipFamily& family, std::string_view name) {
  std::string names;
  for (const auto& entry : family.flash_sizes) {
    if (entry.name == name) return entry.code;
    names += (names.empty() ? "" : ", ") + std::string(entry.name);
  }
  throw FatalError(
      fmt::sprintf("Flash size '%s' is not supported by this chip type. Supported sizes: %s", name, names));
}

// Gives null when no family has this value.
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

const ChipFamily* family_by_security_info_chip_id(std::uint32_t chip_id) {
  // Only families whose ROM has security info can match, so a chip id shared with a family without
  // it never returns that family.
  for (const ChipFamily* family : chip_families())
    if (family->rom.security_info && family->image_chip_id == chip_id) return family;
  return nullptr;
}

const ChipFamily* family_by_rom_magic(std::uint32_t value) {
  // A family may list several magic values, and any one of them selects it.
  for (const ChipFamily* family : chip_families())
    if (std::find(family->rom_magic_values.begin(), family->rom_magic_values.end(), value) !=
        family->rom_magic_values.end())
      return family;
  return nullptr;
}

const ChipFamily* family_by_image_chip_id(std::uint16_t chip_id) {
  for (const ChipFamily* family : chip_families())
    if (family->image_extended_header != 0 && family->image_chip_id == chip_id) return family;
  return nullptr;
}

const ChipFamily* family_by_name(std::string_view name) {
  // The lengths must be equal and letters are compared case-insensitively, so a name matches an
  // option name or chip name in any letter case.
  auto same = [](std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
  };
  for (const ChipFamily* family : chip_families())
    if (same(family->option_name, name) || same(family->chip_name, name)) return family;
  return nullptr;
}

}  // namespace tovask
