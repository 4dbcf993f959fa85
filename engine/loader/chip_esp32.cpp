/*
 * Reads the ESP32's identity from its eFuse words over the connection and turns the bit fields
 * into a description, a feature list and a MAC. It also forces the SDIO flash regulator by writing
 * one RTC control register. Each method reads the eFuse words it needs itself; nothing is cached
 * between calls.
 */
#include "engine/loader/chip_esp32.h"

#include <algorithm>
#include <cctype>

#include <fmt/printf.h>

#include "engine/common/output_sink.h"
#include "engine/loader/errors.h"
#include "engine/loader/stub_loaders.h"

namespace tovask {
namespace {

// Bits high..low of word, shifted down; bits(0x00000E00, 11, 9) is 7.
std::uint32_t bits(std::uint32_t word, unsigned high, unsigned low) {
  return (word >> low) & ((1u << (high - low + 1)) - 1);
}

}  // namespace

// eFuse word n is at the base plus 4n, so word 3 is read from 0x6001A00C.
std::uint32_t ESP32ROM::read_efuse(std::uint32_t n) { return read_reg(EFUSE_REG_BASE + 4 * n); }

std::string ESP32ROM::get_chip_description() {
  const std::uint32_t word3 = read_efuse(3);
  const std::uint32_t revision = bits(word3, 15, 15);
  const std::uint32_t package = bits(word3, 11, 9);
  std::string_view name;
  // Package codes 3, 4 and any above 5 all print as "unknown ESP32".
  switch (package) {
    case 0: name = "ESP32D0WDQ6"; break;
    case 1: name = "ESP32D0WDQ5"; break;
    case 2: name = "ESP32D2WDQ5"; break;
    case 5: name = "ESP32-PICO-D4"; break;
    default: name = "unknown ESP32"; break;
  }
  return fmt::sprintf("%s (revision %d)", name, revision);
}

std::vector<std::string> ESP32ROM::get_chip_features() {
  std::vector<std::string> features{"WiFi"};
  const std::uint32_t word3 = read_efuse(3);
  // A set bit 1 means BT is absent, so the feature is added only when it reads 0.
  if (bits(word3, 1, 1) == 0) features.emplace_back("BT");
  features.emplace_back(bits(word3, 0, 0) ? "Single Core" : "Dual Core");
  // Bit 13 says a rated frequency is recorded; only then does bit 12 choose between 160 and 240
  // MHz.
  if (bits(word3, 13, 13)) features.emplace_back(bits(word3, 12, 12) ? "160MHz" : "240MHz");
  const std::uint32_t package = bits(word3, 11, 9);
  if (package == 2 || package == 4 || package == 5) features.emplace_back("Embedded Flash");
  if (bits(read_efuse(4), 12, 8) != 0) features.emplace_back("VRef calibration in efuse");
  if (bits(word3, 14, 14)) features.emplace_back("BLK3 partially reserved");
  static constexpr std::string_view kCodingSchemes[] = {"None", "3/4", "Repeat (UNSUPPORTED)", "Invalid"};
  // The two-bit field is always 0 to 3, so the index stays inside the four names.
  features.push_back(fmt::sprintf("Coding Scheme %s", kCodingSchemes[bits(read_efuse(6), 1, 0)]));
  return features;
}

std::uint32_t ESP32ROM::chip_id() { throw NotSupportedError(*this, "chip_id"); }

Bytes ESP32ROM::read_mac() {
  const std::uint32_t word2 = read_efuse(2);
  const std::uint32_t word1 = read_efuse(1);
  auto byte = [](std::uint32_t word, int shift) { return static_cast<std::uint8_t>(word >> shift); };
  // The MAC is the low two bytes of word 2, then word 1 from its top byte down: word2 0x0000AABB
  // and word1 0xCCDDEEFF give AA:BB:CC:DD:EE:FF.
  return {byte(word2, 8), byte(word2, 0), byte(word1, 24), byte(word1, 16), byte(word1, 8), byte(word1, 0)};
}

void ESP32ROM::override_vddsdio(const std::string& new_voltage) {
  std::string choice = new_voltage;
  // Choices match in any case; the upper-cased form is also what is printed.
  std::transform(choice.begin(), choice.end(), choice.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (std::find(OVERRIDE_VDDSDIO_CHOICES.begin(), OVERRIDE_VDDSDIO_CHOICES.end(), choice) ==
      OVERRIDE_VDDSDIO_CHOICES.end()) {
    std::string accepted;
    for (std::size_t i = 0; i < OVERRIDE_VDDSDIO_CHOICES.size(); ++i) {
      // Three choices read "'a', 'b' and 'c'"; one reads "'a'".
      accepted += (i == 0 ? "'" : i + 1 == OVERRIDE_VDDSDIO_CHOICES.size() ? " and '" : ", '") +
                  std::string(OVERRIDE_VDDSDIO_CHOICES[i]) + "'";
    }
    throw FatalError("The only accepted VDDSDIO overrides are " + accepted);
  }
  // Force and power-down enable are set for every choice; OFF leaves the regulator enable bit
  // clear, and 1.9V also sets all three reference-voltage fields to all ones.
  std::uint32_t value = RTC_CNTL_SDIO_FORCE | RTC_CNTL_SDIO_PD_EN;
  if (choice != "OFF") value |= RTC_CNTL_XPD_SDIO_REG;
  if (choice == "1.9V") value |= RTC_CNTL_DREFH_SDIO_M | RTC_CNTL_DREFM_SDIO_M | RTC_CNTL_DREFL_SDIO_M;
  write_reg(RTC_CNTL_SDIO_CONF_REG, value);
  output::line("VDDSDIO regulator set to %s", choice);
}

std::unique_ptr<ESPLoader> ESP32ROM::make_stub_loader() { return std::make_unique<ESP32StubLoader>(*this); }

}  // namespace tovask
