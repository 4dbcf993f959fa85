#include <gtest/gtest.h>

#include "engine/loader/chip_esp32.h"
#include "engine/loader/chip_esp8266.h"
#include "engine/loader/errors.h"
#include "support/fake_rom.h"

namespace tovask {
namespace {

using testing::FakeRom;
using Writes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

TEST(SpiFlash, FlashIdRegisterTrafficOnEsp8266) {
  FakeRom rom;
  rom.regs[0x60000240] = 0x1640EF;
  ESP8266ROM chip(rom.port);
  EXPECT_EQ(chip.flash_id(), 0x1640EFu);
  const std::uint32_t b = 0x60000200;
  EXPECT_EQ(rom.writes, (Writes{{b + 0x20, 23u << 8},
                                {b + 0x1C, 0x90000000u},
                                {b + 0x24, 0x7000009Fu},
                                {b + 0x40, 0},
                                {b + 0x00, 0x40000},
                                {b + 0x1C, 0},
                                {b + 0x24, 0}}));
}

TEST(SpiFlash, FlashIdOnEsp32UsesLengthRegisters) {
  FakeRom rom(4);
  ESP32ROM chip(rom.port);
  chip.flash_id();
  const std::uint32_t b = 0x60002000;
  ASSERT_GE(rom.writes.size(), 2u);
  EXPECT_EQ(rom.writes[0], std::make_pair(b + 0x2C, 23u));
  EXPECT_EQ(rom.writes[1], std::make_pair(b + 0x1C, 0x90000000u));
}

TEST(SpiFlash, DataPaddingAndLimits) {
  FakeRom rom;
  ESP8266ROM chip(rom.port);
  chip.run_spiflash_command(0x01, Bytes{1, 2, 3});
  const std::uint32_t b = 0x60000200;
  EXPECT_EQ(rom.writes[0], std::make_pair(b + 0x20, 23u << 17));
  EXPECT_EQ(rom.writes[1], std::make_pair(b + 0x1C, 0x88000000u));
  EXPECT_EQ(rom.writes[3], std::make_pair(b + 0x40, 0x00030201u));

  rom.writes.clear();
  chip.run_spiflash_command(0x06);
  EXPECT_EQ(rom.writes[0], std::make_pair(b + 0x20, 0u));
  EXPECT_EQ(rom.writes[1], std::make_pair(b + 0x1C, 0x80000000u));

  EXPECT_NO_THROW(chip.run_spiflash_command(0x01, Bytes(64, 0), 32));
  rom.ops.clear();
  try {
    chip.run_spiflash_command(0x01, Bytes(65, 0));
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "Writing more than 64 bytes of data with one SPI command is unsupported");
  }
  try {
    chip.run_spiflash_command(0x05, {}, 33);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "Reading more than 32 bits back from a SPI flash operation is unsupported");
  }
  EXPECT_TRUE(rom.ops.empty());
}

TEST(SpiFlash, BusyControllerFailsAfterTenPolls) {
  FakeRom rom;
  rom.regs[0x60000200] = 0x40000;
  ESP8266ROM chip(rom.port);
  try {
    chip.flash_id();
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "SPI command did not complete in time");
  }
  int polls = 0;
  for (auto& r : rom.port->requests())
    if (r[1] == 0x0A && get_u32le(r, 8) == 0x60000200) ++polls;
  EXPECT_EQ(polls, 10);
}

// The SPI command bytes sent, in order (the low byte of each USR2 write that is not a restore).
std::vector<std::uint8_t> spi_commands(const Writes& writes) {
  std::vector<std::uint8_t> out;
  for (auto& [addr, value] : writes)
    if (addr == 0x60000224 && (value >> 28) == 7) out.push_back(static_cast<std::uint8_t>(value));
  return out;
}

TEST(SpiFlash, StatusReadAndWriteSequences) {
  FakeRom rom;
  rom.regs[0x60000240] = 0xAB;
  ESP8266ROM chip(rom.port);
  EXPECT_EQ(chip.read_status(3), 0xABABABu);
  EXPECT_EQ(spi_commands(rom.writes), (std::vector<std::uint8_t>{0x05, 0x35, 0x15}));
  rom.writes.clear();
  EXPECT_EQ(chip.read_status(1), 0xABu);
  EXPECT_EQ(spi_commands(rom.writes), (std::vector<std::uint8_t>{0x05}));

  rom.writes.clear();
  chip.write_status(0x1234, 2, false);
  EXPECT_EQ(spi_commands(rom.writes), (std::vector<std::uint8_t>{0x50, 0x01, 0x50, 0x01, 0x50, 0x31, 0x04}));
  rom.writes.clear();
  chip.write_status(0x56, 1, true);
  EXPECT_EQ(spi_commands(rom.writes), (std::vector<std::uint8_t>{0x06, 0x01, 0x04}));
}

}  // namespace
}  // namespace tovask
