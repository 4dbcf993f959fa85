#pragma once
// Runs one SPI flash command through the board's SPI controller registers, the way a host
// does over register reads and writes.

#include <cstdint>

#include "engine/common/bytes.h"
#include "tests/e2e/board_client.h"

namespace tovask::test {

struct SpiRegisters {
  std::uint32_t base;
  std::uint32_t w0_offset;
  bool has_length_registers;
  // USER; USER1, USER2, MOSI_DLEN and MISO_DLEN follow it (the ESP32-C3's sit a word lower).
  std::uint32_t user_offset = 0x1C;
};

inline std::uint32_t spi_command(BoardClient& client, const SpiRegisters& spi, std::uint8_t command,
                                 ByteView data = {}, unsigned read_bits = 0) {
  const std::uint32_t cmd = spi.base, usr = spi.base + spi.user_offset, usr1 = usr + 0x04, usr2 = usr + 0x08;
  auto data_bits = static_cast<std::uint32_t>(data.size() * 8);
  std::uint32_t flags = 0x80000000u | (read_bits ? 0x10000000u : 0) | (data_bits ? 0x08000000u : 0);
  if (spi.has_length_registers) {
    if (data_bits) client.write_reg(usr + 0x0C, data_bits - 1);
    if (read_bits) client.write_reg(usr + 0x10, read_bits - 1);
  } else {
    client.write_reg(usr1, ((read_bits ? read_bits - 1 : 0) << 8) | ((data_bits ? data_bits - 1 : 0) << 17));
  }
  client.write_reg(usr, flags);
  client.write_reg(usr2, (7u << 28) | command);
  Bytes padded(data.begin(), data.end());
  padded.resize((padded.size() + 3) / 4 * 4, 0);
  if (padded.empty()) client.write_reg(spi.base + spi.w0_offset, 0);
  for (std::size_t i = 0; i < padded.size(); i += 4)
    client.write_reg(spi.base + spi.w0_offset + static_cast<std::uint32_t>(i), get_u32le(padded, i));
  client.write_reg(cmd, 1u << 18);
  if (client.read_reg(cmd) & (1u << 18)) throw std::runtime_error("SPI command still busy");
  return client.read_reg(spi.base + spi.w0_offset);
}

}  // namespace tovask::test
