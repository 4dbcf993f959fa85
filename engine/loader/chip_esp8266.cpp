/*
 * Reads the ESP8266's one-time-programmable words to tell it from the ESP8285, to build its chip
 * id and MAC, and to work out the erase size its ROM must be asked for. The VDDSDIO override is
 * refused outright.
 */
#include "engine/loader/chip_esp8266.h"

#include "engine/loader/errors.h"
#include "engine/loader/stub_loaders.h"

namespace tovask {

ESP8266ROM::Efuses ESP8266ROM::get_efuses() {
  Efuses e{};
  // The word at 0x3FF0005C goes first and the word at 0x3FF00050 last, so Efuses::bit counts from
  // the lowest address.
  e.words[0] = read_reg(ESP_OTP_MAC3);
  e.words[1] = read_reg(ESP_OTP_WORD2);
  e.words[2] = read_reg(ESP_OTP_MAC1);
  e.words[3] = read_reg(ESP_OTP_MAC0);
  return e;
}

std::string ESP8266ROM::get_chip_description() {
  const Efuses efuses = get_efuses();
  // The ESP8285 (flash in package) marks itself in two places.
  return efuses.bit(4) || efuses.bit(80) ? "ESP8285" : "ESP8266EX";
}

std::vector<std::string> ESP8266ROM::get_chip_features() {
  std::vector<std::string> features{"WiFi"};
  // Reads the OTP words again through get_chip_description.
  if (get_chip_description() == "ESP8285") features.emplace_back("Embedded Flash");
  return features;
}

std::uint32_t ESP8266ROM::chip_id() {
  const std::uint32_t mac0 = read_reg(ESP_OTP_MAC0);
  const std::uint32_t mac1 = read_reg(ESP_OTP_MAC1);
  // The top byte of MAC0 is the low byte, with the low 24 bits of MAC1 above it: MAC0 0xAB000000
  // and MAC1 0x00123456 give 0x123456AB.
  return (mac0 >> 24) | ((mac1 & MAX_UINT24) << 8);
}

Bytes ESP8266ROM::read_mac() {
  const std::uint32_t mac0 = read_reg(ESP_OTP_MAC0);
  const std::uint32_t mac1 = read_reg(ESP_OTP_MAC1);
  const std::uint32_t mac3 = read_reg(ESP_OTP_MAC3);
  auto byte = [](std::uint32_t word, int shift) { return static_cast<std::uint8_t>(word >> shift); };
  Bytes mac;
  // A non-zero MAC3 holds the first three MAC bytes itself; otherwise byte 2 of MAC1 picks one of
  // two fixed prefixes, and any other value is a FatalError.
  if (mac3 != 0) {
    mac = {byte(mac3, 16), byte(mac3, 8), byte(mac3, 0)};
  } else {
    switch (byte(mac1, 16)) {
      case 0: mac = {0x18, 0xFE, 0x34}; break;
      case 1: mac = {0xAC, 0xD0, 0x74}; break;
      default: throw FatalError("Unknown OUI");
    }
  }
  // The last three bytes are MAC1's bytes 1 and 0, then MAC0's top byte.
  mac.push_back(byte(mac1, 8));
  mac.push_back(byte(mac1, 0));
  mac.push_back(byte(mac0, 24));
  return mac;
}

void ESP8266ROM::override_vddsdio(const std::string&) {
  throw NotImplementedInROMError(std::string("Overriding VDDSDIO setting only applies to ESP32"));
}

std::uint32_t ESP8266ROM::get_erase_size(std::uint32_t offset, std::uint32_t size) {
  // The ESP8266 ROM's erase-size arithmetic is off: it erases about twice what it is asked
  // for inside the first 64 KiB block, so ask for what makes it erase the right amount.
  constexpr std::uint32_t sectors_per_block = 16;
  // Counts are in whole sectors, with the size rounded up, and head is the number of sectors left
  // before the next 16-sector block boundary, capped at the request.
  const std::uint32_t sectors = div_roundup(size, FLASH_SECTOR_SIZE);
  const std::uint32_t start = offset / FLASH_SECTOR_SIZE;
  std::uint32_t head = sectors_per_block - start % sectors_per_block;
  if (sectors < head) head = sectors;
  // Example: 3 sectors from sector 0 give head 3, and 3 is less than 6, so the ROM is asked for 2
  // sectors. 20 sectors from sector 10 give head 6, and 20 is not less than 12, so it is asked for
  // 14.
  if (sectors < 2 * head) return (sectors + 1) / 2 * FLASH_SECTOR_SIZE;
  return (sectors - head) * FLASH_SECTOR_SIZE;
}

std::unique_ptr<ESPLoader> ESP8266ROM::make_stub_loader() { return std::make_unique<ESP8266StubLoader>(*this); }

}  // namespace tovask
