#pragma once
// What a chip family is, as data: its identity, memory map, SPI controller layout, flash size
// codes, stub program, and what its ROM loader and our flasher stub can each do. The loader
// classes answer their class constants and capability checks from the description of their
// family; a new family is one more description (plus a chip class for the operations that
// read its own identity registers).

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/serial_port.h"
#include "engine/stubs/stub_record.h"

namespace tovask {

class ESPLoader;

// One flash-size name and its header code.
struct FlashSizeCode {
  std::string_view name;
  std::uint8_t code;
};

// What one kind of loader of a family (its ROM loader, or our stub running on it) offers.
struct LoaderFacts {
  std::size_t status_bytes_length;  // status bytes at the end of every response
  std::uint32_t flash_write_size;   // data bytes per flash block
  bool deflate;                     // compressed flash writes
  bool md5;                         // MD5 of a flash region computed on the chip
  bool change_baud;                 // switches the link to another rate on request
  bool flash_services;              // erase_flash, erase_region and the read-back stream
  bool run_user_code;               // starts the application without a reset line
};

struct ChipFamily {
  std::string_view chip_name;    // CHIP_NAME: "ESP8266"
  std::string_view option_name;  // its --chip choice: "esp8266"
  std::uint32_t date_reg_value;  // what the UART date register reads on this family
  std::uint32_t bootloader_flash_offset;
  // Header bytes the family's boot image has after the common eight; the last of them says
  // whether a SHA-256 digest follows the checksum (0: no such header).
  std::size_t image_extended_header;
  std::uint32_t irom_map_start;
  std::uint32_t irom_map_end;
  // SPI controller register layout.
  std::uint32_t spi_reg_base;
  std::uint32_t spi_w0_offs;
  bool spi_has_mosi_dlen_reg;
  // The flash may sit on other pins than the default ones (--spi-connection).
  bool spi_pin_choice;
  // The settings of its flash supply regulator that --override-vddsdio may force (none: the
  // family has no such override).
  std::span<const std::string_view> vddsdio_choices;
  std::span<const FlashSizeCode> flash_sizes;
  const StubRecord* (*stub_code)();  // nullptr while no stub program exists
  LoaderFacts rom;
  LoaderFacts stub;
  // Builds the family's ROM connection on an open port.
  std::unique_ptr<ESPLoader> (*make_rom)(std::shared_ptr<SerialPort> port, std::uint32_t baud, bool trace_enabled);
};

// What our flasher stub offers on every family; starting the application without a reset
// line is a fact of the family.
constexpr LoaderFacts stub_facts(bool run_user_code) {
  return {.status_bytes_length = 2,
          .flash_write_size = 0x4000,
          .deflate = true,
          .md5 = true,
          .change_baud = true,
          .flash_services = true,
          .run_user_code = run_user_code};
}

// The make_rom of a family whose ROM connection class is `Chip`.
template <class Chip>
std::unique_ptr<ESPLoader> make_rom_connection(std::shared_ptr<SerialPort> port, std::uint32_t baud,
                                               bool trace_enabled) {
  return std::make_unique<Chip>(std::move(port), baud, trace_enabled);
}

// The header code of a flash size the family supports; FatalError naming the supported sizes
// otherwise.
std::uint8_t flash_size_code(const ChipFamily& family, std::string_view name);

// Every family the engine knows, in detection order.
std::span<const ChipFamily* const> chip_families();
// The --chip choices: "auto", then every family's option name.
std::vector<std::string> chip_choices();
// "auto, esp8266 or esp32": the choices as a sentence names them.
std::string chip_choices_text();
// Every setting any family's --override-vddsdio takes, each once.
std::vector<std::string> vddsdio_choices();
// The family answering this date-register value, or of this --chip choice; nullptr when none.
const ChipFamily* family_by_date_reg(std::uint32_t value);
const ChipFamily* family_by_option_name(std::string_view name);

}  // namespace tovask
