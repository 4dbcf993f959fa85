#include "sim/chip_profile.h"

#include "protocol/loader_protocol.h"

namespace tovask::sim {

namespace {

// What the C3's UART0 CLK_CONF register (0x60000078, where the older families keep their
// date code) holds after reset: SCLK_DIV_NUM 1, SCLK_SEL 3 (the crystal). UNCONFIRMED that
// the ROM loader leaves it so: a first real board must show this value on a register read.
constexpr std::uint32_t UART_CLK_CONF_RESET = 0x03701000;
// UART0 DATE, from the register headers.
constexpr std::uint32_t UART_DATE_ADDR = 0x6000007C;
constexpr std::uint32_t UART_DATE = 0x02008270;
// The ROM's magic word at 0x40001000, one of the four values it takes with the ROM's revision.
// UNCONFIRMED: a first real board must show one of 0x6921506F, 0x1B31506F, 0x4881606F,
// 0x4361606F there.
constexpr std::uint32_t ROM_MAGIC_ADDR = 0x40001000;
constexpr std::uint32_t ROM_MAGIC = 0x1B31506F;
// The fixed page program (FLASH_PP with the count in ADDR's top byte) takes up to the whole
// 64-byte data buffer W0..W15. UNCONFIRMED (the register header says 1 to 256 bytes, more
// than the buffer holds): a first real board must program 64 bytes with one PP.
constexpr std::uint32_t PAGE_PROGRAM_MAX_BYTES = 64;
// The chip id of the image header and of the security-information answer.
constexpr std::uint16_t IMAGE_CHIP_ID = 5;
// The ROM's flash begin takes a fifth word (encrypted write). UNCONFIRMED: a first real board
// must answer a 20-byte flash begin and refuse a 16-byte one.
constexpr std::size_t FLASH_BEGIN_BYTES = 20;
// The security-information answer of a chip with no security features enabled, ECO 0.
// UNCONFIRMED: a first real board must answer opcode 0x14 with these 20 bytes (its own ECO).
constexpr SecurityInfo SECURITY_INFO{
    .flags = 0, .flash_crypt_count = 0, .key_purposes = {}, .chip_id = IMAGE_CHIP_ID, .eco_version = 0};

}  // namespace

const ChipProfile& esp32c3_profile() {
  static const ChipProfile profile{
      .chip = Chip::esp32c3,
      .name = "esp32c3",
      .fixed_words = {{UART_DATE_REG, UART_CLK_CONF_RESET}, {UART_DATE_ADDR, UART_DATE}, {ROM_MAGIC_ADDR, ROM_MAGIC}},
      // UNCONFIRMED: four status bytes, as the ESP32 ROM.
      .rom_status_bytes = 4,
      .rom_flash_begin_bytes = FLASH_BEGIN_BYTES,
      .rom_security_info = SECURITY_INFO,
      // SPI1: its USER registers sit a word lower than the ESP32's, RD_STATUS at 0x2C, W0 at
      // 0x58.
      .spi = {.base = 0x60002000,
              .w0_offset = 0x58,
              .has_length_registers = true,
              .alias = 0,
              .user_offset = 0x18,
              .rd_status_offset = 0x2C,
              .page_program_max_bytes = PAGE_PROGRAM_MAX_BYTES},
      // RD_MAC_SPI_SYS_0..5 of eFuse block 1 (eFuse controller at 0x60008800).
      .fuse_base = 0x60008844,
      // MAC 34:85:18:A1:B2:C3; package 0 (ESP32-C3 QFN32), wafer version v0.4.
      .default_fuses = {0x18A1B2C3, 0x00003485, 0x00000000, 0x00100000, 0x00000000, 0x00000000},
      .fuse_option = "--efuse",
      // UNCONFIRMED: as the ESP32 ROM, compressed writes, MD5 and the baud-rate change, and
      // a begin that erases exactly the sectors covered.
      .rom_extra_opcodes = {LOADER_OP_CHANGE_BAUDRATE, LOADER_OP_FLASH_DEFL_BEGIN, LOADER_OP_FLASH_DEFL_DATA,
                            LOADER_OP_FLASH_DEFL_END, LOADER_OP_SPI_FLASH_MD5},
      .rom_begin_erase = erase_covered_sectors,
      // A RISC-V (RV32IMC) core on one SRAM seen by both buses, its ROM functions and UART
      // (core_esp32c3.cpp).
      .core = esp32c3_core(),
      // UNCONFIRMED: an image with the extended header at the start of the flash, chip id 5. The flash windows (IROM
      // 0x42000000, DROM 0x3C000000, 8 MiB each) need the cache's MMU, which the booted
      // program sets up: segments for them are not loaded, and the board does not map them.
      .boot =
          {
              .image_offset = 0x0,
              .extended_header = true,
              .nominal_baud = 115200,
              .windows = {},
              .flash_mapped = {{0x3C000000, 0x3C800000}, {0x42000000, 0x42800000}},
              .image_chip_id = IMAGE_CHIP_ID,
          },
  };
  return profile;
}

}  // namespace tovask::sim
