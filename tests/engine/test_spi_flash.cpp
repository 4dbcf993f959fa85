/*
 * Tests SPI flash commands that the loader runs by writing the chip's SPI controller registers
 * through FakeRom, which records register writes in order and answers register reads from its regs
 * map. The expected write lists show the order: bit lengths, USR, USR2 carrying the command, the
 * data word, the start write to CMD, then USR and USR2 put back. Cases cover the ESP8266, ESP32
 * and ESP32-C3 layouts, the data-size limits, a controller that stays busy, and restoring USR and
 * USR2 after a failure.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/loader/chip_esp32.h"
#include "engine/loader/chip_esp32c3.h"
#include "engine/loader/chip_esp8266.h"
#include "engine/loader/errors.h"
#include "support/expect_fatal.h"
#include "support/fake_rom.h"

namespace tovask {
namespace {

using testing::FakeRom;
using Writes = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

TEST(SpiFlash, FlashIdRegisterTrafficOnEsp8266) {
  FakeRom rom;
  // The fake answers a read of this register with the flash ID that flash_id must return.
  rom.regs[0x60000240] = 0x1640EF;
  ESP8266ROM chip(rom.port);
  EXPECT_EQ(chip.flash_id(), 0x1640EFu);
  const std::uint32_t b = 0x60000200;
  // Bit lengths are stored minus one: reading the 3-byte ID is 24 bits, so 23, here shifted left
  // by 8. In USR2's 0x7000009F the low byte 0x9F is the command, and the last two writes put USR
  // and USR2 back to what they held before.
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
  // On the ESP32 the length goes to its own register at b + 0x2C as a plain 23, with no shift.
  EXPECT_EQ(rom.writes[0], std::make_pair(b + 0x2C, 23u));
  EXPECT_EQ(rom.writes[1], std::make_pair(b + 0x1C, 0x90000000u));
}

// The C3's user registers sit 4 bytes lower than the ESP32's, and its W0 at 0x58.
TEST(SpiFlash, FlashIdOnEsp32C3UsesItsOwnLayout) {
  FakeRom rom(4);
  const std::uint32_t b = 0x60002000;
  rom.regs[b + 0x58] = 0x1640EF;
  rom.regs[b + 0x18] = 0x11111111;  // USER as the ROM left it
  rom.regs[b + 0x20] = 0x22222222;  // USER2
  ESP32C3ROM chip(rom.port);
  EXPECT_EQ(chip.flash_id(), 0x1640EFu);
  // The last two writes restore the preset 0x11111111 and 0x22222222, so the restore puts back
  // what was there rather than zero.
  EXPECT_EQ(rom.writes, (Writes{{b + 0x28, 23u},
                                {b + 0x18, 0x90000000u},
                                {b + 0x20, 0x7000009Fu},
                                {b + 0x58, 0},
                                {b + 0x00, 0x40000},
                                {b + 0x18, 0x11111111u},
                                {b + 0x20, 0x22222222u}}));
  rom.writes.clear();
  chip.run_spiflash_command(0x01, Bytes{1, 2});
  // Two data bytes are 16 bits, stored as 15 in the C3's write-length register at b + 0x24.
  EXPECT_EQ(rom.writes[0], std::make_pair(b + 0x24, 15u));
}

TEST(SpiFlash, DataPaddingAndLimits) {
  FakeRom rom;
  ESP8266ROM chip(rom.port);
  chip.run_spiflash_command(0x01, Bytes{1, 2, 3});
  const std::uint32_t b = 0x60000200;
  // Three data bytes are 24 bits, stored as 23 at bit 17; USR differs by 0x08000000 when data is
  // written, where a read set 0x10000000 instead.
  EXPECT_EQ(rom.writes[0], std::make_pair(b + 0x20, 23u << 17));
  EXPECT_EQ(rom.writes[1], std::make_pair(b + 0x1C, 0x88000000u));
  // Data is packed little-endian into 32-bit words: 01 02 03 becomes 0x00030201.
  EXPECT_EQ(rom.writes[3], std::make_pair(b + 0x40, 0x00030201u));

  rom.writes.clear();
  chip.run_spiflash_command(0x06);
  // With neither data nor a read-back, the length register gets 0 and USR only 0x80000000.
  EXPECT_EQ(rom.writes[0], std::make_pair(b + 0x20, 0u));
  EXPECT_EQ(rom.writes[1], std::make_pair(b + 0x1C, 0x80000000u));

  // 64 data bytes with 32 bits read back is the largest accepted command.
  EXPECT_NO_THROW(chip.run_spiflash_command(0x01, Bytes(64, 0), 32));
  // Clearing ops lets the final check prove that the over-limit calls are refused before anything
  // is sent to the chip.
  rom.ops.clear();
  EXPECT_FATAL(chip.run_spiflash_command(0x01, Bytes(65, 0)),
               "Writing more than 64 bytes of data with one SPI command is unsupported");
  EXPECT_FATAL(chip.run_spiflash_command(0x05, {}, 33),
               "Reading more than 32 bits back from a SPI flash operation is unsupported");
  EXPECT_TRUE(rom.ops.empty());
}

TEST(SpiFlash, BusyControllerFailsAfterTenPolls) {
  FakeRom rom;
  // CMD preset to the same 0x40000 that starts a command, so every poll sees the controller still
  // busy.
  rom.regs[0x60000200] = 0x40000;
  ESP8266ROM chip(rom.port);
  EXPECT_FATAL(chip.flash_id(), "SPI command did not complete in time");
  int polls = 0;
  for (auto& r : rom.port->requests())
    if (r[1] == 0x0A && get_u32le(r, 8) == 0x60000200) ++polls;
  EXPECT_EQ(polls, 10);
}

// The register writes the host sent (answered or not), in order.
Writes writes_sent(const FakeRom& rom) {
  Writes out;
  for (auto& r : rom.port->requests())
    if (r[1] == 0x09) out.emplace_back(get_u32le(r, 8), get_u32le(r, 12));
  return out;
}

// However a command fails once the controller is set up, USR and USR2 get back the values
// they had before it, and the command's own error is what the caller sees.
constexpr std::uint32_t kCmd = 0x60000200, kUsr = 0x6000021C, kUsr2 = 0x60000224;  // ESP8266

// The sent writes are compared from the start write onward, so the setup writes before it do not
// matter.
TEST(SpiFlash, FailedCommandRestoresUserRegisters) {
  const std::pair<std::uint32_t, std::uint32_t> start{kCmd, 0x40000}, usr{kUsr, 0x11}, usr2{kUsr2, 0x22};
  struct Case {
    const char* name;
    void (*fault)(FakeRom&);
    const char* error;
    Writes sent_from_start;
  };
  const Case cases[] = {
      {"controller stays busy", [](FakeRom& rom) { rom.regs[kCmd] = 0x40000; },
       "SPI command did not complete in time", {start, usr, usr2}},
      {"start refused", [](FakeRom& rom) { rom.refused_writes = {kCmd}; },
       "Failed to write target memory (result was 0105)", {start, usr, usr2}},
      // On a link that has gone quiet one unanswered restore is enough: the second is not sent.
      {"link lost at start", [](FakeRom& rom) { rom.silent_from_write_to = kCmd; },
       "Timed out waiting for packet header", {start, usr}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRom rom;
    // USR and USR2 are preset to 0x11 and 0x22, so the restore writes can be told apart from the
    // setup writes.
    rom.regs[kUsr] = usr.second;
    rom.regs[kUsr2] = usr2.second;
    c.fault(rom);
    ESP8266ROM chip(rom.port);
    EXPECT_FATAL(chip.run_spiflash_command(0x05, {}, 8), c.error);
    const Writes sent = writes_sent(rom);
    const auto from = std::find(sent.begin(), sent.end(), start);
    EXPECT_EQ(Writes(from, sent.end()), c.sent_from_start);
  }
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
  // Each status read returns the preset 0xAB; three bytes use commands 0x05, 0x35 and 0x15,
  // assembled into 0xABABAB.
  EXPECT_EQ(chip.read_status(3), 0xABABABu);
  EXPECT_EQ(spi_commands(rom.writes), (std::vector<std::uint8_t>{0x05, 0x35, 0x15}));
  rom.writes.clear();
  EXPECT_EQ(chip.read_status(1), 0xABu);
  EXPECT_EQ(spi_commands(rom.writes), (std::vector<std::uint8_t>{0x05}));

  rom.writes.clear();
  chip.write_status(0x1234, 2, false);
  // Writing two status bytes without the flag repeats a 0x50-then-0x01 pair and uses 0x31; with
  // the flag set, one byte needs only 0x06, 0x01 and 0x04.
  EXPECT_EQ(spi_commands(rom.writes), (std::vector<std::uint8_t>{0x50, 0x01, 0x50, 0x01, 0x50, 0x31, 0x04}));
  rom.writes.clear();
  chip.write_status(0x56, 1, true);
  EXPECT_EQ(spi_commands(rom.writes), (std::vector<std::uint8_t>{0x06, 0x01, 0x04}));
}

}  // namespace
}  // namespace tovask
