/*
 * Exercises the flash-service commands (baud change, region erase, flash read-back, SPI attach and
 * parameters, soft reset) on ESP32 and ESP8266 loaders against a FakeRom, whose port records each
 * request and replays scripted answers. Each test first drives the ROM loader, then wraps it in a
 * stub loader built from it, to show where the stub's payload or behaviour differs. The NoSleep
 * fixture swaps in a no-op sleep function for each test and restores the earlier one afterwards.
 * It also captures output, so printed progress can be compared exactly.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "support/capture_output.h"
#include "engine/common/sleep.h"
#include "engine/loader/chip_esp32.h"
#include "engine/loader/chip_esp8266.h"
#include "engine/loader/errors.h"
#include "engine/loader/stub_loaders.h"
#include "support/expect_fatal.h"
#include "support/fake_rom.h"

namespace tovask {
namespace {

using testing::FakePort;
using testing::FakeRom;

// Drops the 8-byte command header; the checksum word sits at offset 4 of it. The request must be
// at least 8 bytes long, or the iterator arithmetic runs past the end.
Bytes payload_of(const Bytes& request) { return Bytes(request.begin() + 8, request.end()); }

// A 16-byte MD5 digest computed with OpenSSL's EVP_Digest; the written length is not checked.
Bytes md5(const Bytes& data) {
  Bytes d(16);
  unsigned len = 0;
  EVP_Digest(data.data(), data.size(), d.data(), &len, EVP_md5(), nullptr);
  return d;
}

struct NoSleep : ::testing::Test {
  // Keeps the previous sleep function so TearDown can put it back; otherwise later tests would
  // keep the no-op.
  void SetUp() override { previous = set_sleep_function([](double) {}); }
  void TearDown() override { set_sleep_function(previous); }
  SleepFunction previous{};
  // Captures everything printed for the fixture's lifetime; tests compare it with out.text() and
  // reset it with out.clear().
  testing::CaptureOutput out;
};

using FlashService = NoSleep;

// The ESP32 ROM sends {new rate, 0}, while the stub sends {new rate, current rate}; here that is
// {921600, 460800}, because the ROM change set the port to 460800. The ESP8266 ROM refuses before
// printing anything.
TEST_F(FlashService, ChangeBaudSecondWordPerLoader) {
  FakeRom rom(4);
  ESP32ROM esp32(rom.port, 115200);
  esp32.change_baud(460800);
  EXPECT_EQ(payload_of(rom.port->requests().back()), pack_u32le({460800, 0}));
  EXPECT_EQ(rom.port->baudrate(), 460800u);
  EXPECT_EQ(out.text(), "Changing baud rate to 460800\nChanged.\n");

  // Switches the fake to a two-byte status before the stub loader takes over the port.
  rom.status = {0, 0};
  ESP32StubLoader stub(esp32);
  stub.change_baud(921600);
  EXPECT_EQ(payload_of(rom.port->requests().back()), pack_u32le({921600, 460800}));

  out.clear();
  FakeRom rom8266;
  ESP8266ROM esp8266(rom8266.port);
  EXPECT_THROW(esp8266.change_baud(921600), NotImplementedInROMError);
  EXPECT_EQ(out.text(), "");
}

// The ROM refusal fires even for the misaligned arguments (1, 0x800), so the capability guard is
// checked before either alignment check.
TEST_F(FlashService, EraseRegionChecksGuardFirstThenAlignment) {
  FakeRom rom;
  ESP8266ROM chip(rom.port);
  EXPECT_THROW(chip.erase_region(1, 0x800), NotImplementedInROMError);
  ESP8266StubLoader stub(chip);
  EXPECT_NO_THROW(stub.erase_region(0x1000, 0x1000));
  EXPECT_EQ(payload_of(rom.port->requests().back()), pack_u32le({0x1000, 0x1000}));
  // The offset is checked before the size: 0x1001 fails on the offset, 0x800 fails on the size.
  EXPECT_FATAL(stub.erase_region(0x1001, 0x1000), "Offset to erase from must be a multiple of 4096");
  EXPECT_FATAL(stub.erase_region(0x1000, 0x800), "Size of data to erase must be a multiple of 4096");
}

struct ReadFlashFixture : NoSleep {
  void SetUp() override {
    NoSleep::SetUp();
    rom_chip = std::make_unique<ESP8266ROM>(rom.port);
    stub = std::make_unique<ESP8266StubLoader>(*rom_chip);
    // Fills the 0x2800 bytes with i*7 modulo 256, so misplaced blocks show up; for example
    // data[37] = 259 & 0xFF = 3.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  }
  // Answer the read request, then stream the given frames.
  void stream(std::vector<Bytes> frames) {
    // The read command's own answer is opcode 0xD2 with a two-byte zero status; the raw frames
    // follow it.
    std::vector<Bytes> answer{FakePort::response(0xD2, 0, Bytes{0, 0})};
    for (auto& f : frames) answer.push_back(f);
    // Assignment replaces any earlier script, so each stream call stands alone.
    rom.extra[0xD2] = answer;
  }
  // Slice [from, from + n) of data; from + n must not exceed 0x2800.
  Bytes part(std::size_t from, std::size_t n) {
    return Bytes(data.begin() + static_cast<std::ptrdiff_t>(from), data.begin() + static_cast<std::ptrdiff_t>(from + n));
  }
  FakeRom rom;
  std::unique_ptr<ESP8266ROM> rom_chip;
  std::unique_ptr<ESP8266StubLoader> stub;
  // 0x2800 bytes are two full 0x1000 blocks plus a 0x800 tail, so the last frame is short by
  // design.
  Bytes data = Bytes(0x2800);
};

TEST_F(ReadFlashFixture, StreamsAcknowledgesAndChecksDigest) {
  stream({part(0, 0x1000), part(0x1000, 0x1000), part(0x2000, 0x800), md5(data)});
  std::vector<std::size_t> progress;
  // Progress is reported after each block with the running total, then once more at 0x2800 when
  // the digest checks out.
  EXPECT_EQ(stub->read_flash(0, 0x2800, [&](std::size_t done, std::size_t) { progress.push_back(done); }), data);
  EXPECT_EQ(progress, (std::vector<std::size_t>{0x1000, 0x2000, 0x2800, 0x2800}));
  auto reqs = rom.port->requests();
  ASSERT_EQ(reqs.size(), 4u);
  // The read request carries offset, length, block size 0x1000 and 64.
  EXPECT_EQ(payload_of(reqs[0]), pack_u32le({0, 0x2800, 0x1000, 64}));
  // Acknowledgements are bare 4-byte little-endian counts of bytes received so far, with no
  // command header; that is why the whole request is compared without payload_of.
  EXPECT_EQ(reqs[1], pack_u32le({0x1000}));
  EXPECT_EQ(reqs[2], pack_u32le({0x2000}));
  EXPECT_EQ(reqs[3], pack_u32le({0x2800}));
}

TEST_F(ReadFlashFixture, ShortFrameWrongDigestAndMissingDigest) {
  stream({part(0, 0x1000), part(0x1000, 0x800)});
  // The second frame is 0x800 bytes when a full 0x1000 block is due, which is fatal and names both
  // sizes.
  EXPECT_FATAL(stub->read_flash(0, 0x2800), "Corrupt data, expected 0x1000 bytes but received 0x800 bytes");

  Bytes bad = md5(data);
  bad[0] ^= 0xFF;
  stream({part(0, 0x1000), part(0x1000, 0x1000), part(0x2000, 0x800), bad});
  // The message calls the device's digest "expected" and the digest computed over the received
  // data "got".
  EXPECT_FATAL(stub->read_flash(0, 0x2800), "Digest mismatch: expected " + hexify(bad) + ", got " + hexify(md5(data)));

  stream({part(0, 0x1000), part(0x1000, 0x1000), part(0x2000, 0x800), Bytes(15, 0xAB)});
  // A digest frame must be exactly 16 bytes; 15 bytes are reported as hex.
  EXPECT_FATAL(stub->read_flash(0, 0x2800), "Expected digest, got: " + hexify(Bytes(15, 0xAB)));
}

TEST_F(FlashService, AttachAndParametersPerLoader) {
  FakeRom rom(4);
  ESP32ROM esp32(rom.port);
  esp32.flash_spi_attach(0);
  // The ESP32 ROM's attach payload is two zero words; the stub's at 128 is one.
  EXPECT_EQ(payload_of(rom.port->requests().back()), Bytes(8, 0));
  esp32.flash_set_parameters(4 * 1024 * 1024);
  // flash_set_parameters sends 0, the total size, and then the fixed values 0x10000, 0x1000, 0x100
  // and 0xFFFF.
  EXPECT_EQ(payload_of(rom.port->requests().back()), pack_u32le({0, 0x400000, 0x10000, 0x1000, 0x100, 0xFFFF}));
  rom.status = {0, 0};
  ESP32StubLoader stub(esp32);
  stub.flash_spi_attach(0);
  EXPECT_EQ(payload_of(rom.port->requests().back()), Bytes(4, 0));

  FakeRom rom8266;
  ESP8266ROM esp8266(rom8266.port);
  esp8266.flash_set_parameters(0x400000);
  // The ESP8266 ROM's flash_set_parameters writes nothing to the port.
  EXPECT_TRUE(rom8266.port->written.empty());
  esp8266.flash_spi_attach(0);
  // On the ESP8266 ROM, attaching records exactly one command, opcode 0x02.
  EXPECT_EQ(rom8266.ops, std::vector<std::uint8_t>{0x02});
}

TEST_F(FlashService, SoftResetPerLoader) {
  FakeRom rom;
  ESP8266ROM rom_chip(rom.port);
  // A ROM soft reset that asks to stay in the loader sends nothing; without that request it sends
  // 0x02 then 0x04, the last with payload 1.
  rom_chip.soft_reset(true);
  EXPECT_TRUE(rom.port->written.empty());
  rom_chip.soft_reset(false);
  EXPECT_EQ(rom.ops, (std::vector<std::uint8_t>{0x02, 0x04}));
  EXPECT_EQ(payload_of(rom.port->requests().back()), pack_u32le({1}));

  ESP8266StubLoader stub(rom_chip);
  // Cleared so that only the stub's commands are compared.
  rom.ops.clear();
  stub.soft_reset(true);
  EXPECT_EQ(rom.ops, (std::vector<std::uint8_t>{0x02, 0x04}));
  EXPECT_EQ(payload_of(rom.port->requests().back()), pack_u32le({0}));
  rom.ops.clear();
  stub.soft_reset(false);
  // The stub's reset that leaves the loader is the single command 0xD3, unlike the ROM path.
  EXPECT_EQ(rom.ops, (std::vector<std::uint8_t>{0xD3}));

  FakeRom rom32(4);
  ESP32ROM esp32(rom32.port);
  rom32.status = {0, 0};
  ESP32StubLoader stub32(esp32);
  EXPECT_FATAL(stub32.soft_reset(false), "Soft resetting is currently only supported on ESP8266");
}

}  // namespace
}  // namespace tovask
