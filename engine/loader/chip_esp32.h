/*
 * Declares the ESP32 ROM connection: its eFuse base, the RTC SDIO configuration register and its
 * bit masks, and the family description that supplies its facts. The methods in chip_esp32.cpp
 * read those eFuses and write that register over the connection.
 */
#pragma once
// The ESP32 family: identity and MAC in the eFuse block; a ROM that already speaks
// compressed writes, MD5 and baud change.

#include <array>

#include "engine/chips/esp32_family.h"
#include "engine/loader/esp_loader.h"

namespace tovask {

class ESP32ROM : public ESPLoader {
 public:
  using ESPLoader::ESPLoader;

  static constexpr std::uint32_t DATE_REG_VALUE = ESP32_DATE_REG_VALUE;
  static constexpr std::uint32_t EFUSE_REG_BASE = 0x6001A000;
  // override_vddsdio accepts only these, compared after upper-casing.
  static constexpr auto OVERRIDE_VDDSDIO_CHOICES = ESP32_VDDSDIO_CHOICES;

  // The masks below are OR-ed into the single write override_vddsdio makes to this register.
  static constexpr std::uint32_t RTC_CNTL_SDIO_CONF_REG = 0x3FF48074;
  static constexpr std::uint32_t RTC_CNTL_XPD_SDIO_REG = 1u << 31;
  static constexpr std::uint32_t RTC_CNTL_DREFH_SDIO_M = 3u << 29;
  static constexpr std::uint32_t RTC_CNTL_DREFM_SDIO_M = 3u << 27;
  static constexpr std::uint32_t RTC_CNTL_DREFL_SDIO_M = 3u << 25;
  static constexpr std::uint32_t RTC_CNTL_SDIO_FORCE = 1u << 22;
  static constexpr std::uint32_t RTC_CNTL_SDIO_PD_EN = 1u << 21;

  // The family's facts and capabilities.
  static const ChipFamily& family() { return esp32_family(); }
  const ChipFamily* chip_family() const override { return &family(); }

  std::uint32_t read_efuse(std::uint32_t n);

  std::string get_chip_description() override;
  std::vector<std::string> get_chip_features() override;
  std::uint32_t chip_id() override;
  Bytes read_mac() override;
  void override_vddsdio(const std::string& new_voltage) override;
  // The ROM erases what it is asked for, so the size passes through unchanged, unlike on the
  // ESP8266.
  std::uint32_t get_erase_size(std::uint32_t, std::uint32_t size) override { return size; }

 protected:
  // Builds the stub connection that takes over from this ROM connection.
  std::unique_ptr<ESPLoader> make_stub_loader() override;
};

}  // namespace tovask
