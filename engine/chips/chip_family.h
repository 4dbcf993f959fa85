#pragma once
// What a chip family is, as data: its identity, memory map, boot image layout, SPI controller
// layout, flash size codes, stub program, and what its ROM loader and our flasher stub can
// each do. The loader classes answer their class constants and capability checks from the
// description of their family, and the image formats take their memory map from it; a new
// family is one more description (plus a chip class in the loader for the operations that
// read its own identity registers).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/stubs/stub_record.h"

namespace tovask {

// One flash-size name and its header code.
struct FlashSizeCode {
  std::string_view name;
  std::uint8_t code;
};

// How a loader attaches the SPI flash.
enum class SpiAttach {
  command,                   // the attach command with the pin word alone
  command_with_legacy_flag,  // the attach command with the pin word, an is-legacy flag and padding
  flash_begin,               // no attach command: an empty flash begin attaches the flash
};

// What one kind of loader of a family (its ROM loader, or our stub running on it) offers, and
// how it behaves where loaders differ.
struct LoaderFacts {
  std::size_t status_bytes_length;  // status bytes at the end of every response
  std::uint32_t flash_write_size;   // data bytes per flash block
  bool deflate;                     // compressed flash writes
  bool md5;                         // MD5 of a flash region computed on the chip
  bool change_baud;                 // switches the link to another rate on request
  bool flash_services;              // erase_flash, erase_region and the read-back stream
  bool run_user_code;               // starts the application without a reset line
  // Erases the whole range of a flash begin before it answers (so the answer takes as long as
  // the erase), instead of erasing as the data arrives.
  bool erases_on_begin;
  // Asked for n sectors from a flash begin, erases n plus the smaller of n and the sectors up to
  // the next 64 KiB boundary.
  bool begin_erase_overshoots;
  // Leaves its loader for the application on a flash end, whatever the end asks; it keeps
  // answering otherwise.
  bool leaves_loader_on_flash_end;
  // Its change-baud request names the rate the link runs at now (0 otherwise).
  bool baud_change_names_old_rate;
  SpiAttach spi_attach;
  bool spi_set_params;  // takes the flash geometry (otherwise it knows its flash already)
  // May jump to the loaded code before it answers the RAM download's end.
  bool mem_end_may_jump_first;
  // Can load our stub: a running stub cannot load another over itself.
  bool loads_stub;
  // Its failures carry a second status byte that our stub's codes explain.
  bool stub_status_codes;
  // Its flash begin and compressed flash begin take a fifth word after size, blocks, block
  // size and offset: 1 to write encrypted, 0 not (we always send 0).
  bool flash_begin_encrypted_word = false;
  // Answers the security-information request with the chip's image chip id (what detection
  // asks when the UART date register names no family).
  bool security_info = false;
};

// What a chip's ROM loader offers and does unless its family's description says otherwise;
// also the facts of the connection that detects the family.
constexpr LoaderFacts rom_loader_facts() {
  return {.status_bytes_length = 2,
          .flash_write_size = 0x400,
          .deflate = false,
          .md5 = false,
          .change_baud = false,
          .flash_services = false,
          .run_user_code = false,
          .erases_on_begin = true,
          .begin_erase_overshoots = false,
          .leaves_loader_on_flash_end = true,
          .baud_change_names_old_rate = false,
          .spi_attach = SpiAttach::command_with_legacy_flag,
          .spi_set_params = true,
          .mem_end_may_jump_first = true,
          .loads_stub = true,
          .stub_status_codes = false};
}

// The CPU a family's code runs on, as an ELF file's e_machine names it.
inline constexpr std::uint16_t ELF_MACHINE_XTENSA = 94;
inline constexpr std::uint16_t ELF_MACHINE_RISCV = 243;

struct ChipFamily {
  std::string_view chip_name;    // CHIP_NAME: "ESP8266"
  std::string_view option_name;  // its --chip choice: "esp8266"
  // What the UART date register reads on this family; none when that address holds no date
  // code of its own (detection then asks the security information and the ROM's magic word).
  std::optional<std::uint32_t> date_reg_value;
  std::uint32_t bootloader_flash_offset;
  // Header bytes the family's boot image has after the common eight; the last of them says
  // whether a SHA-256 digest follows the checksum (0: no such header, the boot image is the
  // plain format with its optional second version).
  std::size_t image_extended_header;
  // Flash mapped into the address space: code (IROM), and read-only data (DROM; empty when
  // the family maps no data range of its own).
  std::uint32_t irom_map_start;
  std::uint32_t irom_map_end;
  std::uint32_t drom_map_start;
  std::uint32_t drom_map_end;
  // SPI controller register layout.
  std::uint32_t spi_reg_base;
  std::uint32_t spi_w0_offs;
  bool spi_has_mosi_dlen_reg;
  // Offset of the user register; USER1, USER2 and (with spi_has_mosi_dlen_reg) the output and
  // input data-length registers follow it, 4 bytes apart.
  std::uint32_t spi_usr_offs = 0x1C;
  // The flash may sit on other pins than the default ones (--spi-connection).
  bool spi_pin_choice;
  // The settings of its flash supply regulator that --override-vddsdio may force (none: the
  // family has no such override).
  std::span<const std::string_view> vddsdio_choices;
  std::span<const FlashSizeCode> flash_sizes;
  const StubRecord* (*stub_code)();  // nullptr while no stub program exists
  LoaderFacts rom;
  LoaderFacts stub;
  // The CPU its code is for (the e_machine of the ELF files images are made from).
  std::uint16_t elf_machine = ELF_MACHINE_XTENSA;
  // The chip id its boot images carry in the extended header (bytes 12-13), and whether its
  // boot ROM reads it and refuses another family's id (otherwise those bytes are reserved).
  std::uint16_t image_chip_id = 0;
  bool boot_checks_image_chip_id = false;
  // The values the word at ROM_MAGIC_ADDR reads on this family, one per ROM revision (empty:
  // detection does not go by it).
  std::span<const std::uint32_t> rom_magic_values;
};

// The ROM word whose value tells a family apart when nothing else does.
inline constexpr std::uint32_t ROM_MAGIC_ADDR = 0x40001000;

// What our flasher stub offers on every family; starting the application without a reset
// line is a fact of the family.
constexpr LoaderFacts stub_facts(bool run_user_code) {
  return {.status_bytes_length = 2,
          .flash_write_size = 0x4000,
          .deflate = true,
          .md5 = true,
          .change_baud = true,
          .flash_services = true,
          .run_user_code = run_user_code,
          .erases_on_begin = false,
          .begin_erase_overshoots = false,
          .leaves_loader_on_flash_end = false,
          .baud_change_names_old_rate = true,
          .spi_attach = SpiAttach::command,
          .spi_set_params = true,
          .mem_end_may_jump_first = false,
          .loads_stub = false,
          .stub_status_codes = true};
}

// The header code of a flash size the family supports; FatalError naming the supported sizes
// otherwise.
std::uint8_t flash_size_code(const ChipFamily& family, std::string_view name);

// Every family the engine knows, in detection order.
std::span<const ChipFamily* const> chip_families();
// The --chip choices: "auto", then every family's option name.
std::vector<std::string> chip_choices();
// "auto, esp8266, esp32 or esp32c3": the choices as a sentence names them.
std::string chip_choices_text();
// Every flash size name any family knows, each once: the sizes under a megabyte smallest
// first, then the rest in the order the families' tables list them.
std::vector<std::string_view> flash_size_names();
// Every setting any family's --override-vddsdio takes, each once.
std::vector<std::string> vddsdio_choices();
// The family answering this date-register value, or of this --chip choice; nullptr when none.
const ChipFamily* family_by_date_reg(std::uint32_t value);
const ChipFamily* family_by_option_name(std::string_view name);
// The family whose ROM answers the security information with this image chip id, or whose ROM
// magic word reads this value; nullptr when none.
const ChipFamily* family_by_security_info_chip_id(std::uint32_t chip_id);
const ChipFamily* family_by_rom_magic(std::uint32_t value);
// The family whose extended-header boot images carry this chip id; nullptr when none.
const ChipFamily* family_by_image_chip_id(std::uint16_t chip_id);
// The family of a --chip choice or a CHIP_NAME, in any case ("esp32c3", "ESP32-C3"); nullptr
// when none.
const ChipFamily* family_by_name(std::string_view name);

}  // namespace tovask
