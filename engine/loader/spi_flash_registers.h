#pragma once
// Raw SPI flash commands, issued by driving the chip's SPI controller in user-command mode
// through register reads and writes; works the same through a ROM loader and the stub.

#include <cstdint>

#include "engine/chips/chip_family.h"
#include "engine/common/bytes.h"
#include "engine/loader/loader_link.h"

namespace tovask {

// Where the controller's registers are: the family's SPI layout.
struct SpiControllerLayout {
  std::uint32_t reg_base;
  std::uint32_t w0_offs;
  bool has_mosi_dlen_reg;
  std::uint32_t usr_offs;  // the USER register; USER1, USER2 and the data lengths follow it
};

class SpiFlashRegisters {
 public:
  static constexpr std::uint8_t SPIFLASH_RDID = 0x9F;
  static constexpr std::uint8_t SPIFLASH_RDSR = 0x05;
  static constexpr std::uint8_t SPIFLASH_RDSR2 = 0x35;
  static constexpr std::uint8_t SPIFLASH_RDSR3 = 0x15;
  static constexpr std::uint8_t SPIFLASH_WRSR = 0x01;
  static constexpr std::uint8_t SPIFLASH_WRSR2 = 0x31;
  static constexpr std::uint8_t SPIFLASH_WRSR3 = 0x11;
  static constexpr std::uint8_t SPIFLASH_WREN = 0x06;
  static constexpr std::uint8_t SPIFLASH_WEVSR = 0x50;
  static constexpr std::uint8_t SPIFLASH_WRDI = 0x04;
  static constexpr std::uint8_t SPIFLASH_SE = 0x20;  // 4 KiB sector erase

  SpiFlashRegisters(LoaderLink& link, const LoaderFacts& facts, const SpiControllerLayout& layout)
      : link_(link), facts_(facts), layout_(layout) {}

  std::uint32_t run_spiflash_command(std::uint8_t spiflash_command, ByteView data, std::uint32_t read_bits);
  std::uint32_t read_status(unsigned num_bytes);
  void write_status(std::uint32_t new_status, unsigned num_bytes, bool set_non_volatile);
  std::uint32_t flash_id();
  // Erases the 4 KiB sector at addr with the flash's own commands and waits until the flash
  // is no longer busy.
  void erase_sector_by_command(std::uint32_t addr);

 private:
  LoaderLink& link_;
  const LoaderFacts& facts_;
  SpiControllerLayout layout_;
};

}  // namespace tovask
