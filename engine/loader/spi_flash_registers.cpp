#include "engine/loader/spi_flash_registers.h"

#include <fmt/format.h>

#include "engine/common/fatal_error.h"
#include "engine/common/stopwatch.h"

namespace tovask {
namespace {

constexpr std::uint32_t SPI_CMD_REG = 0x00;
// The user registers, relative to the family's USER register.
constexpr std::uint32_t SPI_USR1_FROM_USR = 0x04;
constexpr std::uint32_t SPI_USR2_FROM_USR = 0x08;
constexpr std::uint32_t SPI_MOSI_DLEN_FROM_USR = 0x0C;
constexpr std::uint32_t SPI_MISO_DLEN_FROM_USR = 0x10;

constexpr std::uint32_t SPI_CMD_USR = 1u << 18;
constexpr std::uint32_t SPI_USR_COMMAND = 1u << 31;
constexpr std::uint32_t SPI_USR_MISO = 1u << 28;
constexpr std::uint32_t SPI_USR_MOSI = 1u << 27;
constexpr unsigned SPI_MOSI_BITLEN_S = 17;
constexpr unsigned SPI_MISO_BITLEN_S = 8;
constexpr unsigned SPI_USR2_DLEN_SHIFT = 28;

constexpr int kMaxPolls = 10;

constexpr std::uint32_t STATUS_BUSY = 0x01;          // write in progress
constexpr std::uint32_t STATUS_WRITE_ENABLED = 0x02;  // write enable latch
// A 4 KiB sector erase takes 45 ms typically and 400 ms at worst on common NOR flash.
constexpr double SECTOR_ERASE_TIMEOUT = 3.0;

}  // namespace

std::uint32_t SpiFlashRegisters::run_spiflash_command(std::uint8_t spiflash_command, ByteView data,
                                                      std::uint32_t read_bits) {
  if (read_bits > 32) throw FatalError("Reading more than 32 bits back from a SPI flash operation is unsupported");
  if (data.size() > 64) throw FatalError("Writing more than 64 bytes of data with one SPI command is unsupported");

  const std::uint32_t base = layout_.reg_base;
  const std::uint32_t w0 = base + layout_.w0_offs;
  const std::uint32_t usr_reg = layout_.usr_offs;
  const std::uint32_t usr1_reg = layout_.usr_offs + SPI_USR1_FROM_USR;
  const std::uint32_t usr2_reg = layout_.usr_offs + SPI_USR2_FROM_USR;
  const std::uint32_t mosi_dlen_reg = layout_.usr_offs + SPI_MOSI_DLEN_FROM_USR;
  const std::uint32_t miso_dlen_reg = layout_.usr_offs + SPI_MISO_DLEN_FROM_USR;
  const auto data_bits = static_cast<std::uint32_t>(data.size() * 8);

  const std::uint32_t old_usr = link_.read_reg(base + usr_reg);
  const std::uint32_t old_usr2 = link_.read_reg(base + usr2_reg);

  // The ROM's own flash routines rely on USR and USR2; leave them as they were found on
  // every way out, a failed command included.
  const auto restore = [&] {
    link_.write_reg(facts_, base + usr_reg, old_usr);
    link_.write_reg(facts_, base + usr2_reg, old_usr2);
  };
  std::uint32_t status = 0;
  try {
    std::uint32_t flags = SPI_USR_COMMAND;
    if (read_bits > 0) flags |= SPI_USR_MISO;
    if (data_bits > 0) flags |= SPI_USR_MOSI;

    if (layout_.has_mosi_dlen_reg) {
      if (data_bits > 0) link_.write_reg(facts_, base + mosi_dlen_reg, data_bits - 1);
      if (read_bits > 0) link_.write_reg(facts_, base + miso_dlen_reg, read_bits - 1);
    } else {
      const std::uint32_t miso = read_bits == 0 ? 0 : read_bits - 1;
      const std::uint32_t mosi = data_bits == 0 ? 0 : data_bits - 1;
      link_.write_reg(facts_, base + usr1_reg, (miso << SPI_MISO_BITLEN_S) | (mosi << SPI_MOSI_BITLEN_S));
    }
    link_.write_reg(facts_, base + usr_reg, flags);
    link_.write_reg(facts_, base + usr2_reg, (7u << SPI_USR2_DLEN_SHIFT) | spiflash_command);

    if (data_bits == 0) {
      link_.write_reg(facts_, w0, 0);
    } else {
      const Bytes padded = pad_to(data, 4, 0x00);
      for (std::size_t i = 0; i < padded.size(); i += 4) {
        link_.write_reg(facts_, w0 + static_cast<std::uint32_t>(i), get_u32le(padded, i));
      }
    }
    link_.write_reg(facts_, base + SPI_CMD_REG, SPI_CMD_USR);

    bool done = false;
    for (int poll = 0; poll < kMaxPolls && !done; ++poll) {
      done = (link_.read_reg(base + SPI_CMD_REG) & SPI_CMD_USR) == 0;
    }
    if (!done) throw FatalError("SPI command did not complete in time");
    status = link_.read_reg(w0);
  } catch (...) {
    // The command's own error is the one to report; a link too broken to restore over
    // changes nothing for the caller (and one failed write is enough to know it).
    try {
      restore();
    } catch (...) {
    }
    throw;
  }
  restore();
  return status;
}

std::uint32_t SpiFlashRegisters::read_status(unsigned num_bytes) {
  static constexpr std::uint8_t kReads[] = {SPIFLASH_RDSR, SPIFLASH_RDSR2, SPIFLASH_RDSR3};
  std::uint32_t status = 0;
  unsigned shift = 0;
  for (unsigned i = 0; i < num_bytes && i < 3; ++i, shift += 8) {
    status += run_spiflash_command(kReads[i], {}, 8) << shift;
  }
  return status;
}

void SpiFlashRegisters::write_status(std::uint32_t new_status, unsigned num_bytes, bool set_non_volatile) {
  static constexpr std::uint8_t kWrites[] = {SPIFLASH_WRSR, SPIFLASH_WRSR2, SPIFLASH_WRSR3};
  const std::uint8_t enable = set_non_volatile ? SPIFLASH_WREN : SPIFLASH_WEVSR;
  if (num_bytes == 2) {
    // Flash chips that only know the 16-bit form of WRSR take both bytes at once.
    run_spiflash_command(enable, {}, 0);
    run_spiflash_command(SPIFLASH_WRSR,
                         Bytes{static_cast<std::uint8_t>(new_status), static_cast<std::uint8_t>(new_status >> 8)}, 0);
  }
  for (unsigned i = 0; i < num_bytes && i < 3; ++i) {
    run_spiflash_command(enable, {}, 0);
    run_spiflash_command(kWrites[i], Bytes{static_cast<std::uint8_t>(new_status)}, 0);
    new_status >>= 8;
  }
  run_spiflash_command(SPIFLASH_WRDI, {}, 0);
}

std::uint32_t SpiFlashRegisters::flash_id() { return run_spiflash_command(SPIFLASH_RDID, {}, 24); }

void SpiFlashRegisters::erase_sector_by_command(std::uint32_t addr) {
  run_spiflash_command(SPIFLASH_WREN, {}, 0);
  if (const std::uint32_t status = read_status(1); !(status & STATUS_WRITE_ENABLED)) {
    throw FatalError(fmt::format(
        "The flash did not accept write enable before erasing the sector at 0x{:08x} (status 0x{:02x})", addr, status));
  }
  // Without an address phase the first three data bytes are the address, most significant first.
  run_spiflash_command(SPIFLASH_SE,
                       Bytes{static_cast<std::uint8_t>(addr >> 16), static_cast<std::uint8_t>(addr >> 8),
                             static_cast<std::uint8_t>(addr)},
                       0);
  const Stopwatch waited;
  while (read_status(1) & STATUS_BUSY) {
    if (waited.seconds() > SECTOR_ERASE_TIMEOUT) {
      throw FatalError(fmt::format("The flash was still erasing the sector at 0x{:08x} after {:.0f} s", addr,
                                   SECTOR_ERASE_TIMEOUT));
    }
  }
}

}  // namespace tovask
