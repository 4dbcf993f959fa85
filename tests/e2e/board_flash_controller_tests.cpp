// The board's SPI flash controller as a program on the emulated chip drives it: a page program
// started by the controller's own command keeps the flash busy for its modelled time, and a
// command sent before the flash is done is lost, as on a real flash, and reported, so a
// program that does not wait fails on the board with a line in its log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace tovask::sim
