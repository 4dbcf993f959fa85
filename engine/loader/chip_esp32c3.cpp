/*
 * Reads the ESP32-C3's package, wafer revision and MAC from eFuse block 1 registers and formats
 * them. The revision's minor number is spread over two registers and joined here. Every call reads
 * the registers again over the connection.
 */
#include "engine/loader/chip_esp32c3.h"

#include <fmt/printf.h>

#include "engine/loader/errors.h"
#include "engine/loader/stub_loaders.h"

namespace tovask {
namespace {

// Bits high..low of word, shifted down; bits(0x00E00000, 23, 21) is 7.
std::uint32_t bits(std::uint32_t word, unsigned high, unsigned low) {
  return (word >> low) & ((1u << (high - low + 1)) - 1);
}

}  // namespace

std::uint32_t ESP32C3ROM::get_pkg_version() { return bits(read_reg(EFUSE_RD_MAC_SPI_SYS_3), 23, 21); }

std::uint32_t ESP32C3ROM::get_minor_chip_version() {
  const std::uint32_t low = bits(read_reg(EFUSE_RD_MAC_SPI_SYS_3), 20, 18);
  const std::uint32_t high = bits(read_reg(EFUSE_RD_MAC_SPI_SYS_5), 23, 23);
  // SYS_5 bit 23 becomes bit 3 above the three SYS_3 bits: low 3 and high 1 give minor 11.
  return (high << 3) | low;
}

std::uint32_t ESP32C3ROM::get_major_chip_version() { return bits(read_reg(EFUSE_RD_MAC_SPI_SYS_5), 25, 24); }

std::string ESP32C3ROM::get_chip_description() {
  std::string_view name;
  switch (get_pkg_version()) {
    case 0: name = "ESP32-C3 (QFN32)"; break;
    case 1: name = "ESP8685 (QFN28)"; break;
    case 2: name = "ESP32-C3 AZ (QFN32)"; break;
    case 3: name = "ESP8686 (QFN24)"; break;
    // Package codes above 3 print as "unknown package".
    default: name = "unknown package"; break;
  }
  const std::uint32_t major = get_major_chip_version();
  const std::uint32_t minor = get_minor_chip_version();
  // Example: major 0 and minor 4 print as "revision v0.4".
  return fmt::sprintf("%s (revision v%d.%d)", name, major, minor);
}

std::vector<std::string> ESP32C3ROM::get_chip_features() { return {"WiFi", "BLE"}; }

std::uint32_t ESP32C3ROM::chip_id() { throw NotSupportedError(*this, "chip_id"); }

Bytes ESP32C3ROM::read_mac() {
  const std::uint32_t mac0 = read_reg(EFUSE_RD_MAC_SPI_SYS_0);
  const std::uint32_t mac1 = read_reg(EFUSE_RD_MAC_SPI_SYS_1);
  auto byte = [](std::uint32_t word, int shift) { return static_cast<std::uint8_t>(word >> shift); };
  // The low two bytes of SYS_1, then SYS_0 from its top byte down, form the six MAC bytes.
  return {byte(mac1, 8), byte(mac1, 0), byte(mac0, 24), byte(mac0, 16), byte(mac0, 8), byte(mac0, 0)};
}

std::unique_ptr<ESPLoader> ESP32C3ROM::make_stub_loader() { return std::make_unique<ESP32C3StubLoader>(*this); }

}  // namespace tovask
