#pragma once
// The ESP8266 family: identity and MAC in one-time-programmable words.

#include "engine/chips/esp8266_family.h"
#include "engine/loader/esp_loader.h"

namespace tovask {

class ESP8266ROM : public ESPLoader {
 public:
  using ESPLoader::ESPLoader;

  static constexpr std::uint32_t DATE_REG_VALUE = ESP8266_DATE_REG_VALUE;
  static constexpr std::uint32_t ESP_OTP_MAC0 = 0x3FF00050;
  static constexpr std::uint32_t ESP_OTP_MAC1 = 0x3FF00054;
  static constexpr std::uint32_t ESP_OTP_MAC3 = 0x3FF0005C;
  // The fourth OTP word has no name of its own; only get_efuses reads it.
  static constexpr std::uint32_t ESP_OTP_WORD2 = 0x3FF00058;

  // The family's facts and capabilities.
  static const ChipFamily& family() { return esp8266_family(); }
  const ChipFamily* chip_family() const override { return &family(); }

  // The four OTP words, most significant first: word at 0x3FF0005C is element 0.
  struct Efuses {
    std::uint32_t words[4];
    bool bit(unsigned n) const { return (words[3 - n / 32] >> (n % 32)) & 1u; }
  };
  Efuses get_efuses();

  std::string get_chip_description() override;
  std::vector<std::string> get_chip_features() override;
  std::uint32_t chip_id() override;
  Bytes read_mac() override;
  void override_vddsdio(const std::string& new_voltage) override;
  std::uint32_t get_erase_size(std::uint32_t offset, std::uint32_t size) override;

 protected:
  std::unique_ptr<ESPLoader> make_stub_loader() override;
};

}  // namespace tovask
