#include "engine/loader/chip_esp8266.h"

#include "engine/loader/errors.h"
#include "engine/loader/stub_loaders.h"
#include "engine/stubs/stub_programs.h"

namespace tovask {

namespace {

constexpr FlashSizeCode kFlashSizes[] = {
    {"512KB", 0x00}, {"256KB", 0x10}, {"1MB", 0x20}, {"2MB", 0x30}, {"4MB", 0x40},
    {"2MB-c1", 0x50}, {"4MB-c1", 0x60}, {"8MB", 0x80}, {"16MB", 0x90},
};

}  // namespace

const ChipFamily& ESP8266ROM::family() {
  static const ChipFamily description{
      .chip_name = "ESP8266",
      .option_name = "esp8266",
      .date_reg_value = DATE_REG_VALUE,
      .bootloader_flash_offset = 0,
      .image_extended_header = 0,
      .irom_map_start = 0x40200000,
      .irom_map_end = 0x40300000,
      .spi_reg_base = 0x60000200,
      .spi_w0_offs = 0x40,
      .spi_has_mosi_dlen_reg = false,
      .spi_pin_choice = false,
      .flash_sizes = kFlashSizes,
      .stub_code = esp8266_stub_program,
      // The ROM loader writes plain blocks only and cannot compute digests.
      .rom = {.status_bytes_length = 2,
              .flash_write_size = 0x400,
              .deflate = false,
              .md5 = false,
              .change_baud = false,
              .flash_services = false,
              .run_user_code = false},
      .stub = stub_facts(/*run_user_code=*/true),
      .make_rom = make_rom_connection<ESP8266ROM>,
  };
  return description;
}

ESP8266ROM::Efuses ESP8266ROM::get_efuses() {
  Efuses e{};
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
  if (get_chip_description() == "ESP8285") features.emplace_back("Embedded Flash");
  return features;
}

std::uint32_t ESP8266ROM::chip_id() {
  const std::uint32_t mac0 = read_reg(ESP_OTP_MAC0);
  const std::uint32_t mac1 = read_reg(ESP_OTP_MAC1);
  return (mac0 >> 24) | ((mac1 & MAX_UINT24) << 8);
}

Bytes ESP8266ROM::read_mac() {
  const std::uint32_t mac0 = read_reg(ESP_OTP_MAC0);
  const std::uint32_t mac1 = read_reg(ESP_OTP_MAC1);
  const std::uint32_t mac3 = read_reg(ESP_OTP_MAC3);
  auto byte = [](std::uint32_t word, int shift) { return static_cast<std::uint8_t>(word >> shift); };
  Bytes mac;
  if (mac3 != 0) {
    mac = {byte(mac3, 16), byte(mac3, 8), byte(mac3, 0)};
  } else {
    switch (byte(mac1, 16)) {
      case 0: mac = {0x18, 0xFE, 0x34}; break;
      case 1: mac = {0xAC, 0xD0, 0x74}; break;
      default: throw FatalError("Unknown OUI");
    }
  }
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
  const std::uint32_t sectors = div_roundup(size, FLASH_SECTOR_SIZE);
  const std::uint32_t start = offset / FLASH_SECTOR_SIZE;
  std::uint32_t head = sectors_per_block - start % sectors_per_block;
  if (sectors < head) head = sectors;
  if (sectors < 2 * head) return (sectors + 1) / 2 * FLASH_SECTOR_SIZE;
  return (sectors - head) * FLASH_SECTOR_SIZE;
}

ESPLoader::BeginErase ESP8266ROM::begin_erase_plan(std::uint32_t offset, std::uint32_t size) {
  if (IS_STUB()) return ESPLoader::begin_erase_plan(offset, size);
  // Asked for n sectors, the ROM erases n plus the smaller of n and the sectors up to the next
  // 64 KiB boundary: an odd count that ends before twice that head has no exact request, and
  // rounding it up would erase the sector after the range. Ask for the even part and erase
  // the range's last sector by command.
  constexpr std::uint32_t sectors_per_block = 16;
  const std::uint32_t sectors = div_roundup(size, FLASH_SECTOR_SIZE);
  const std::uint32_t start = offset / FLASH_SECTOR_SIZE;
  const std::uint32_t head = sectors_per_block - start % sectors_per_block;
  if (sectors % 2 == 1 && sectors < 2 * head) {
    return {(sectors - 1) / 2 * FLASH_SECTOR_SIZE, (start + sectors - 1) * FLASH_SECTOR_SIZE};
  }
  return {get_erase_size(offset, size), std::nullopt};
}

void ESP8266ROM::flash_spi_attach(std::uint32_t hspi_arg) {
  // The ESP8266 ROM attaches its flash on a plain begin and knows no attach command.
  if (IS_STUB()) return ESPLoader::flash_spi_attach(hspi_arg);
  flash_begin(0, 0);
}

void ESP8266ROM::flash_set_parameters(std::uint32_t size) {
  if (IS_STUB()) ESPLoader::flash_set_parameters(size);
}

std::unique_ptr<ESPLoader> ESP8266ROM::make_stub_loader() { return std::make_unique<ESP8266StubLoader>(*this); }

}  // namespace tovask
