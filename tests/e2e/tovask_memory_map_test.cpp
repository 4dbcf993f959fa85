// Register and memory commands through our stub on the emulated chip: an address outside the
// chip's memory map is refused with an error status, and the stub goes on serving, where
// reading it would have taken an exception and ended the stub.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "board_log.h"
#include "board_process.h"
#include "scratch_board.h"
#include "engine/loader/errors.h"
#include "engine/loader/esp_loader.h"
#include "support/capture_output.h"
#include "tovask_process.h"

namespace tovask::test {
namespace {

TEST(StubMemoryMap, AddressesOutsideTheMapAreRefusedAndTheStubGoesOn) {
  struct Case {
    const char* chip;
    std::uint32_t readable;       // a register inside the map
    std::uint32_t read_only;      // mask ROM
    std::uint32_t outside[3];     // holes in the map
  };
  const Case cases[] = {
      {"esp8266", 0x3FF00050, 0x40000000, {0x00000000, 0x40200000, 0x3FFE7FFC}},
      {"esp32", 0x3FF5A004, 0x40000000, {0x00000000, 0x3F400020, 0x400D0018}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip);
    testing::CaptureOutput out;
    ScratchBoard board(c.chip);
    auto port = open_loader_port(board.port());
    std::unique_ptr<ESPLoader> rom = ESPLoader::detect_chip(port, ESPLoader::ESP_ROM_BAUD, ResetMode::no_reset);
    std::unique_ptr<ESPLoader> stub = rom->run_stub();
    const std::uint32_t fuse = stub->read_reg(c.readable);
    for (std::uint32_t addr : c.outside) {
      SCOPED_TRACE(addr);
      EXPECT_THROW(stub->read_reg(addr), FatalError);
      EXPECT_THROW(stub->write_reg(addr, 0x12345678), FatalError);
      EXPECT_EQ(stub->read_reg(c.readable), fuse) << "the stub still answers";
    }
    (void)stub->read_reg(c.read_only);
    EXPECT_THROW(stub->write_reg(c.read_only, 0), FatalError) << "the mask ROM cannot be written";
    EXPECT_EQ(stub->read_reg(ESPLoader::UART_DATA_REG_ADDR), stub->read_reg(ESPLoader::UART_DATA_REG_ADDR));
    port->close();
    board.process->stop();
    std::vector<std::string> faults = board_faults(board.dir.file("board.log"));
    // Reading the mask ROM is allowed on the chip; the board, which has no copy of it, notes it.
    std::erase_if(faults, [](const std::string& line) { return line.find("\"rom-read\"") != std::string::npos; });
    EXPECT_EQ(faults, std::vector<std::string>{}) << board.log();
  }
}

// The command line says which address was refused, and exits as for any failed command.
TEST(StubMemoryMap, ReadMemAtZeroFailsClearly) {
  for (const char* chip : {"esp8266", "esp32"}) {
    SCOPED_TRACE(chip);
    ScratchBoard board(chip);
    const auto r = run_tovask({"--port", board.port(), "read_mem", "0x0"});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("A fatal error occurred: Failed to read register address 00000000"), std::string::npos) << r.out;
    EXPECT_EQ(board_faults(board.dir.file("board.log")), std::vector<std::string>{}) << board.log();
  }
}

}  // namespace
}  // namespace tovask::test
