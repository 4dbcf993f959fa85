#pragma once
// The ESP32-C3 family: identity, revision and MAC in eFuse block 1; a ROM loader that speaks
// compressed writes, MD5 and baud change like the ESP32's, with a fifth word in its flash begins.

#include "engine/chips/esp32c3_family.h"
#include "engine/loader/esp_loader.h"

namespace tovask {

class ESP32C3ROM : public ESPLoader {
 public:
  using ESPLoader::ESPLoader;

  // eFuse block 1 read registers (RD_MAC_SPI_SYS_0..5).
  static constexpr std::uint32_t EFUSE_RD_MAC_SPI_SYS_0 = ESP32C3_EFUSE_RD_MAC_SPI_SYS_0;
  static constexpr std::uint32_t EFUSE_RD_MAC_SPI_SYS_1 = EFUSE_RD_MAC_SPI_SYS_0 + 0x04;
  static constexpr std::uint32_t EFUSE_RD_MAC_SPI_SYS_3 = EFUSE_RD_MAC_SPI_SYS_0 + 0x0C;
  static constexpr std::uint32_t EFUSE_RD_MAC_SPI_SYS_5 = EFUSE_RD_MAC_SPI_SYS_0 + 0x14;

  static const ChipFamily& family() { return esp32c3_family(); }
  const ChipFamily* chip_family() const override { return &family(); }

  // The package field of eFuse SYS_3, and the wafer revision as major and minor.
  std::uint32_t get_pkg_version();
  std::uint32_t get_major_chip_version();
  std::uint32_t get_minor_chip_version();

  std::string get_chip_description() override;
  std::vector<std::string> get_chip_features() override;
  // The C3 has no chip id apart from its MAC: NotSupportedError, as on the ESP32.
  std::uint32_t chip_id() override;
  Bytes read_mac() override;
  std::uint32_t get_erase_size(std::uint32_t, std::uint32_t size) override { return size; }

 protected:
  std::unique_ptr<ESPLoader> make_stub_loader() override;
};

}  // namespace tovask
