// The board's SPI flash controller as a program on the emulated chip drives it: a page program
// started by the controller's own command keeps the flash busy for its modelled time, and a
// command sent before the flash is done is lost, as on a real flash, and reported, so a
// program that does not wait fails on the board with a line in its log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/chip_profile.h"
#include "sim/flash_chip.h"
#include "sim/flash_timing.h"
#include "sim/spi_controller.h"

namespace tovask::sim {
namespace {

constexpr std::uint32_t BASE = 0x3FF42000;  // the ESP32's SPI1 layout
constexpr std::uint32_t CMD = BASE, ADDR = BASE + 0x04, RD_STATUS = BASE + 0x10, W0 = BASE + 0x80;
constexpr std::uint32_t CMD_WREN = 1u << 30, CMD_RDSR = 1u << 27, CMD_PP = 1u << 25;

struct Rig {
  FlashChip flash{1u << 20, 0x1640EF, nullptr};
  SpiController spi{{.base = BASE, .w0_offset = 0x80, .has_length_registers = true}, flash};
  double now = 0;
  std::vector<std::string> faults;

  Rig() {
    spi.set_clock([this] { return now; });
    spi.set_fault_report([this](std::string_view what, std::uint32_t) { faults.emplace_back(what); });
  }
  bool busy() {
    spi.write(CMD, CMD_RDSR);
    return (spi.read(RD_STATUS) & 1) != 0;
  }
  void program(std::uint32_t addr, std::uint8_t value, std::uint32_t count) {
    for (std::uint32_t i = 0; i < 8; ++i) spi.write(W0 + 4 * i, value * 0x01010101u);
    spi.write(CMD, CMD_WREN);
    spi.write(ADDR, addr | count << 24);
    spi.write(CMD, CMD_PP);
  }
  Bytes at(std::uint32_t addr, std::size_t n) {
    ByteView v = flash.read(addr, n);
    return Bytes(v.begin(), v.end());
  }
};

TEST(BoardFlashController, AStartedPageProgramKeepsTheFlashBusyForItsTime) {
  Rig rig;
  rig.program(0x1000, 0x5A, 32);
  EXPECT_EQ(rig.at(0x1000, 32), Bytes(32, 0x5A));
  EXPECT_EQ(rig.at(0x1020, 4), Bytes(4, 0xFF)) << "only the bytes the address register counts";
  EXPECT_TRUE(rig.busy());
  rig.now += flash_timing::program_seconds(32) * 0.99;
  EXPECT_TRUE(rig.busy());
  rig.now += flash_timing::program_seconds(32) * 0.02;
  EXPECT_FALSE(rig.busy());
  // Waited for: the next program goes through, with no fault.
  rig.program(0x1020, 0x33, 16);
  EXPECT_EQ(rig.at(0x1020, 16), Bytes(16, 0x33));
  EXPECT_TRUE(rig.faults.empty());
}

TEST(BoardFlashController, AProgramStartedBeforeTheLastOneEndedIsLostAndReported) {
  Rig rig;
  rig.program(0x2000, 0x11, 32);
  rig.program(0x2020, 0x22, 32);  // no status poll between
  EXPECT_EQ(rig.at(0x2000, 32), Bytes(32, 0x11));
  EXPECT_EQ(rig.at(0x2020, 32), Bytes(32, 0xFF));
  ASSERT_FALSE(rig.faults.empty());
  EXPECT_EQ(rig.faults.front(), "flash-busy-command-lost");
}

// Each family's SPI1 as its profile lays it out, driven at the register addresses of its
// register headers: the fixed page program's largest count, the fixed status read's register
// and a user command's registers.
TEST(BoardFlashController, EachFamilysLayoutPutsTheRegistersWhereItsChipHasThem) {
  struct Case {
    const char* chip;
    SpiLayout layout;
    std::uint32_t rd_status, user, user2, miso_dlen, w0, pp_max;
  };
  const Case cases[] = {
      {"esp8266", esp8266_profile().spi, 0x10, 0x1C, 0x24, 0, 0x40, 32},
      {"esp32", esp32_profile().spi, 0x10, 0x1C, 0x24, 0x2C, 0x80, 32},
      {"esp32c3", esp32c3_profile().spi, 0x2C, 0x18, 0x20, 0x28, 0x58, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip);
    FlashChip flash{1u << 20, 0x1440C8, nullptr};
    SpiController spi{c.layout, flash};
    const std::uint32_t base = c.layout.base;
    for (std::uint32_t i = 0; i < 16; ++i) spi.write(base + c.w0 + 4 * i, 0xA5A5A5A5u);
    spi.write(base, CMD_WREN);
    spi.write(base + 0x04, 0x3000 | 0xFFu << 24);  // more than any count the command takes
    spi.write(base, CMD_PP);
    EXPECT_EQ(Bytes(flash.read(0x3000, c.pp_max).begin(), flash.read(0x3000, c.pp_max).end()), Bytes(c.pp_max, 0xA5));
    EXPECT_EQ(flash.read(0x3000 + c.pp_max, 1)[0], 0xFF) << "past the largest count";

    spi.write(base, CMD_WREN);
    spi.write(base, CMD_RDSR);
    EXPECT_EQ(spi.read(base + c.rd_status) & 0x02, 0x02u) << "write-enable latch in RD_STATUS";

    // JEDEC id through the user registers: command phase and 24 bits read back into W0.
    spi.write(base + c.user, 0x80000000u | 0x10000000u);
    spi.write(base + c.user2, 7u << 28 | 0x9F);
    if (c.miso_dlen)
      spi.write(base + c.miso_dlen, 23);
    else
      spi.write(base + c.user + 0x04, 23u << 8);  // the ESP8266 keeps the bit length in USER1
    spi.write(base, 1u << 18);
    EXPECT_EQ(spi.read(base) & (1u << 18), 0u);
    EXPECT_EQ(spi.read(base + c.w0) & 0xFFFFFF, 0x1440C8u);
  }
}

}  // namespace
}  // namespace tovask::sim
