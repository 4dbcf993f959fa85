// The ESP32-C3's machine under a RISC-V program loaded into its RAM, in process: the SRAM
// seen on both buses, the ROM-owned RAM, the ROM, UART0 with its crystal clock, the ROM
// functions at their addresses, and crash reports with the RISC-V cause after the program's
// last bytes have left the UART.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/e2e/c3_rig.h"

namespace tovask::sim {
namespace {

using namespace c3;

TEST(BoardC3Chip, ProgramTalksOverTheUartFromInstructionRam) {
  C3Rig rig;
  rig.load(IRAM, program({lui(A0, 0x60000), addi(A1, ZERO, 'H'), sw(A1, A0, 0), addi(A1, ZERO, 'i'), sw(A1, A0, 0)}));
  rig.run();
  EXPECT_EQ(rig.host.text(), "Hi");
  EXPECT_TRUE(rig.host.faults.empty());
  EXPECT_FALSE(rig.host.crashed());
  // It waits for the host now: the UART polls made it idle, the chip is not busy.
  EXPECT_FALSE(rig.chip.busy());
}

TEST(BoardC3Chip, BytesDownloadedThroughEitherBusAreTheSameSram) {
  // Loaded through the data bus, run through the instruction bus.
  C3Rig rig;
  rig.load(DRAM, program({lui(A0, 0x60000), addi(A1, ZERO, 'D'), sw(A1, A0, 0)}));
  rig.run();
  EXPECT_EQ(rig.host.text(), "D");
  EXPECT_EQ(rig.bus.ram().read_word(IRAM), rig.bus.ram().read_word(DRAM));
}

TEST(BoardC3Chip, CodeRewrittenThroughTheDataBusRunsAsRewritten) {
  // A routine that prints one character runs once, is rewritten through its data-bus
  // address (a load and a store), and runs again: the second run prints the new character.
  C3Rig rig;
  rig.load(IRAM, program({
                     lui(A0, 0x60000),     // 0x00
                     lui(A2, DRAM >> 12),  // 0x04
                     jal(RA, 0x18),        // 0x08 -> 0x20
                     lw(A3, A2, 0x40),     // 0x0C the new first instruction
                     sw(A3, A2, 0x20),     // 0x10 over the routine's, through the data bus
                     jal(RA, 0x0C),        // 0x14 -> 0x20
                     jal(ZERO, 0x2C),      // 0x18 -> the waiting loop at 0x44
                     NOP,                  // 0x1C
                     addi(A1, ZERO, 'A'),  // 0x20 the routine
                     sw(A1, A0, 0),        // 0x24
                     jalr(ZERO, RA, 0),    // 0x28
                     NOP, NOP, NOP, NOP, NOP,
                     addi(A1, ZERO, 'B'),  // 0x40 its replacement
                 }));
  rig.run();
  EXPECT_EQ(rig.host.text(), "AB");
  EXPECT_FALSE(rig.host.crashed()) << rig.host.crash.summary;
}

TEST(BoardC3Chip, WatchdogAndOtherUnmodelledRegistersReadBackWhatWasWritten) {
  constexpr std::uint32_t RTC_WDTWPROTECT = 0x600080A8, TIMG0_WDTCONFIG0 = 0x6001F048;
  C3Rig rig;
  rig.load(IRAM, program({lui(A0, 0x60008), lui(A1, 0x50D84), addi(A1, A1, -0x55F), sw(A1, A0, 0xA8),
                          lw(A2, A0, 0xA8), lui(A0, 0x6001F), sw(A2, A0, 0x48)}));
  rig.run();
  EXPECT_EQ(rig.bus.read_word(RTC_WDTWPROTECT), 0x50D83AA1u);
  EXPECT_EQ(rig.bus.read_word(TIMG0_WDTCONFIG0), 0x50D83AA1u);
  EXPECT_FALSE(rig.host.crashed()) << rig.host.crash.summary;
}

TEST(BoardC3Chip, RomFunctionsAreServedAtTheirAddressesWithTheIlp32Convention) {
  // attach, then read 8 bytes of flash into RAM; a0 comes back 0 (OK) and the bytes land.
  C3Rig rig;
  rig.flash.program(0x1000, Bytes{1, 2, 3, 4, 5, 6, 7, 8}, 256);
  constexpr std::uint32_t BUFFER = DRAM + 0x8000;
  rig.load(IRAM, program({
                     addi(A0, ZERO, 0), addi(A1, ZERO, 0),
                     lui(T0, 0x40000), jalr(RA, T0, 0x164),  // esp_rom_spiflash_attach(0, false)
                     lui(A0, 0x1), lui(A1, BUFFER >> 12), addi(A2, ZERO, 8),
                     lui(T0, 0x40000), jalr(RA, T0, 0x130),  // esp_rom_spiflash_read(0x1000, BUFFER, 8)
                     lui(T1, 0x60000), addi(A0, A0, '0'), sw(A0, T1, 0),  // prints '0' for OK
                 }));
  rig.run();
  EXPECT_EQ(rig.host.text(), "0");
  EXPECT_EQ(rig.bus.ram().read_word(BUFFER), 0x04030201u);
  EXPECT_EQ(rig.bus.ram().read_word(BUFFER + 4), 0x08070605u);
  EXPECT_TRUE(rig.host.faults.empty());
}

TEST(BoardC3Chip, TheUartRunsFromTheCrystalThroughClkConfAndTheFractionalDivider) {
  C3Rig rig;
  rig.load(IRAM, program({lui(A0, 0x60000), lw(A1, A0, 0x14), lw(A2, A0, 0x78),
                          // 921600 from 40 MHz: CLKDIV 43, FRAG 6, SCLK_DIV_NUM 0
                          lui(A3, 0x00600), addi(A3, A3, 43), sw(A3, A0, 0x14),
                          // then SCLK_DIV_NUM 1 halves it: 460800 (other bits kept)
                          lui(A4, 0x1), or_(A4, A4, A2), sw(A4, A0, 0x78)}));
  rig.run();
  // At entry: CLKDIV 347, FRAG 3 (115200 from 40 MHz, as the ROM leaves it), SCLK_DIV_NUM 0.
  ASSERT_EQ(rig.host.rates.size(), 2u);
  EXPECT_NEAR(rig.host.rates[0], 921600, 921600 / 1000);
  EXPECT_NEAR(rig.host.rates[1], 460800, 460800 / 1000);
}

TEST(BoardC3Chip, TheUartClockAtEntryIsTheRomsFor115200) {
  C3Rig rig;
  rig.load(IRAM, program({lui(A0, 0x60000), lw(A1, A0, 0x14), lw(A2, A0, 0x78), lui(A3, DRAM >> 12),
                          sw(A1, A3, 0x100), sw(A2, A3, 0x104)}));
  rig.run();
  EXPECT_EQ(rig.bus.ram().read_word(DRAM + 0x100), 347u | 3u << 20);
  EXPECT_EQ((rig.bus.ram().read_word(DRAM + 0x104) >> 12) & 0xFF, 0u);
  EXPECT_EQ((rig.bus.ram().read_word(DRAM + 0x104) >> 20) & 3, 3u);  // the crystal
}

TEST(BoardC3Chip, ALoopThatPollsTheUartButChangesRamIsWorkingNotWaiting) {
  // Counts in RAM and reads the UART status on every round, for good: never idle.
  C3Rig rig;
  rig.load(IRAM, program({lui(A0, 0x60000), lui(A2, (DRAM + 0x10000) >> 12), lw(A3, A0, 0x1C), addi(A4, A4, 1),
                          sw(A4, A2, 0), jal(ZERO, -12)}));
  rig.run(3);
  EXPECT_TRUE(rig.chip.busy());
  EXPECT_GT(rig.bus.ram().read_word(DRAM + 0x10000), 1000u);
}

struct FaultCase {
  const char* name;
  std::vector<std::uint32_t> code;  // prints "ok" first, then faults
  const char* cause;
  std::uint32_t pc_offset;          // of the faulting instruction
  std::uint32_t address;            // in the report (0: none)
};

std::vector<std::uint32_t> printing_ok_then(std::initializer_list<std::uint32_t> tail) {
  std::vector<std::uint32_t> code = {lui(A0, 0x60000), addi(A1, ZERO, 'o'), sw(A1, A0, 0), addi(A1, ZERO, 'k'),
                                     sw(A1, A0, 0)};
  code.insert(code.end(), tail);
  return code;
}

class BoardC3Fault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(BoardC3Fault, StopsWithTheRiscvCauseAfterTheOutputHasDrained) {
  const FaultCase& c = GetParam();
  C3Rig rig;
  rig.load(IRAM, program(c.code));
  rig.run();
  ASSERT_TRUE(rig.host.crashed());
  // Everything the program wrote came out, before the report.
  EXPECT_EQ(rig.host.text_at_crash, "ok");
  EXPECT_EQ(rig.host.crash.cause, c.cause);
  EXPECT_EQ(rig.host.crash.pc, IRAM + c.pc_offset);
  EXPECT_EQ(rig.host.crash.address, c.address);
  EXPECT_NE(rig.host.crash.summary.find(c.cause), std::string::npos) << rig.host.crash.summary;
  EXPECT_NE(rig.host.crash.registers.find("mcause"), std::string::npos);
  ASSERT_FALSE(rig.host.crash.recent.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Programs, BoardC3Fault,
    ::testing::Values(
        FaultCase{"IllegalInstruction", printing_ok_then({0x00000000}), "illegal instruction (2)", 0x14, 0},
        FaultCase{"MisalignedLoad", printing_ok_then({lui(A2, DRAM >> 12), lw(A3, A2, 0x101)}),
                  "load address misaligned (4)", 0x18, DRAM + 0x101},
        FaultCase{"StoreIntoRom", printing_ok_then({lui(A2, 0x40000), sw(A1, A2, 0x400)}), "store/AMO access fault (7)",
                  0x18, 0x40000400},
        FaultCase{"FetchFromUnmappedMemory", printing_ok_then({lui(T0, 0x50010), jalr(ZERO, T0, 0)}),
                  "instruction access fault (1)", 0x50010000 - IRAM, 0x50010000},
        FaultCase{"LoadFromUnmappedMemory", printing_ok_then({lui(A2, 0x70000), lw(A3, A2, 0)}),
                  "load access fault (5)", 0x18, 0x70000000}),
    [](const ::testing::TestParamInfo<FaultCase>& param_info) { return std::string(param_info.param.name); });

TEST(BoardC3Chip, AStoreIntoTheRomsRamStopsTheProgramThroughEitherBus) {
  for (std::uint32_t target : {0x3FCCB000u, 0x403CB000u, 0x3FCDF000u}) {
    SCOPED_TRACE(target);
    C3Rig rig;
    rig.load(IRAM, program({lui(A2, target >> 12), sw(A1, A2, 0)}));
    rig.run();
    ASSERT_TRUE(rig.host.crashed());
    EXPECT_NE(rig.host.crash.cause.find("wrote into the ROM's RAM"), std::string::npos) << rig.host.crash.cause;
    EXPECT_EQ(rig.host.crash.pc, IRAM + 4);
    ASSERT_FALSE(rig.host.faults.empty());
    EXPECT_EQ(rig.host.faults[0], "rom-ram-write");
  }
}

TEST(BoardC3Chip, TheProgramMayUseTheRomStackItIsEnteredOn) {
  C3Rig rig;
  rig.load(IRAM, program({addi(SP, SP, -16), sw(RA, SP, 12), lw(A1, SP, 12), lui(A0, 0x60000), addi(A1, ZERO, '.'),
                          sw(A1, A0, 0)}));
  rig.run();
  EXPECT_EQ(rig.host.text(), ".");
  EXPECT_FALSE(rig.host.crashed()) << rig.host.crash.summary;
}

TEST(BoardC3Chip, AReturnIntoTheRomLoaderEndsTheProgramWithAClearReport) {
  C3Rig rig;
  rig.load(IRAM, program({lui(A0, 0x60000), addi(A1, ZERO, '!'), sw(A1, A0, 0), jalr(ZERO, RA, 0)}));
  rig.run();
  ASSERT_TRUE(rig.host.crashed());
  EXPECT_EQ(rig.host.text_at_crash, "!");
  EXPECT_NE(rig.host.crash.summary.find("returned into the ROM loader"), std::string::npos) << rig.host.crash.summary;
}

TEST(BoardC3Chip, ACallToARomFunctionTheBoardDoesNotServeSaysSo) {
  C3Rig rig;
  rig.load(IRAM, program({lui(T0, 0x40000), jalr(RA, T0, 0x68)}));  // uart_tx_one_char
  rig.run();
  ASSERT_TRUE(rig.host.crashed());
  EXPECT_EQ(rig.host.crash.summary, "the program called the ROM at 0x40000068, which the board does not serve");
}

TEST(BoardC3Chip, ASoftwareResetThroughTheRomOrTheRtcRegisterEndsTheProgramAsAReset) {
  for (const std::vector<std::uint32_t>& code : {
           std::vector<std::uint32_t>{lui(T0, 0x40000), jalr(RA, T0, 0x90)},            // software_reset()
           std::vector<std::uint32_t>{lui(T0, 0x60008), lui(A0, 0x80000), sw(A0, T0, 0)},  // OPTIONS0.SW_SYS_RST
       }) {
    C3Rig rig;
    rig.load(IRAM, program(code));
    rig.run();
    EXPECT_TRUE(rig.host.reset);
    EXPECT_FALSE(rig.host.crashed()) << rig.host.crash.summary;
  }
}

}  // namespace
}  // namespace tovask::sim
