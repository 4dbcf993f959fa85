// Programs loaded into RAM run on the emulated core: one that talks over the UART, and faulty
// ones whose crash the board reports with cause, place and instruction.

#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/board_client.h"
#include "tests/e2e/board_log.h"
#include "tests/e2e/board_process.h"
#include "tests/e2e/board_temp_dir.h"

namespace tovask::test {
namespace {

// Machine code for both cores: a literal word at the load address, code from +4.
constexpr std::uint8_t L32R_A2_LITERAL[] = {0x21, 0xFF, 0xFF};  // l32r a2, <load address>
constexpr std::uint8_t L32R_A0_LITERAL[] = {0x01, 0xFF, 0xFF};  // l32r a0, <load address>
constexpr std::uint8_t LOOP_HERE[] = {0x06, 0xFF, 0xFF};        // j .

Bytes program(std::uint32_t literal, std::initializer_list<ByteView> code) {
  Bytes out = pack_u32le({literal});
  for (ByteView part : code) out.insert(out.end(), part.begin(), part.end());
  while (out.size() % 4) out.push_back(0);
  return out;
}

struct Chip {
  const char* name;
  std::uint32_t iram, dram;
};
const Chip ESP8266{"esp8266", 0x40100000, 0x3FFE8000};
const Chip ESP32{"esp32", 0x40080000, 0x3FFF0000};

struct LoadedProgram {
  LoadedProgram(const Chip& chip, const Bytes& code) : board({"--chip", chip.name, "--log", dir.file("log")}), client(board.port()) {
    auto begin = client.command(0x05, pack_u32le({static_cast<std::uint32_t>(code.size()), 1, 0x1800, chip.iram}));
    EXPECT_TRUE(begin);
    EXPECT_TRUE(client.block(0x07, 0, code));
    EXPECT_TRUE(client.command(0x06, pack_u32le({0, chip.iram + 4})));
  }
  std::string crash(double seconds = 5) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      auto crashes = board_events(dir.file("log"), "crash");
      if (!crashes.empty()) return crashes.front();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
  }
  TempDir dir;
  BoardProcess board;
  BoardClient client;
};

TEST(BoardChip, LoadedProgramTalksOverTheUartOnBothCores) {
  for (const Chip& chip : {ESP8266, ESP32}) {
    SCOPED_TRACE(chip.name);
    // The UART0 FIFO: the ESP8266's register, the ESP32's transmit address on the AHB bus.
    LoadedProgram run(chip, program(0x60000000, {L32R_A2_LITERAL,
                                           Bytes{0x32, 0xA0, 'H', 0x32, 0x62, 0x00},   // movi a3,'H'; s32i a3,a2,0
                                           Bytes{0x32, 0xA0, 'i', 0x32, 0x62, 0x00},   // movi a3,'i'; s32i a3,a2,0
                                           LOOP_HERE}));
    EXPECT_EQ(run.client.read_raw(2, 5), to_bytes("Hi"));
    EXPECT_TRUE(board_faults(run.dir.file("log")).empty());
  }
}

TEST(BoardChip, ByteStoreToInstructionRamCrashesWithLoadStoreError) {
  for (const Chip& chip : {ESP8266, ESP32}) {
    SCOPED_TRACE(chip.name);
    LoadedProgram run(chip, program(chip.iram + 0x100, {L32R_A2_LITERAL,
                                                        Bytes{0x0C, 0x13},           // movi.n a3, 1
                                                        Bytes{0x32, 0x42, 0x00},     // s8i a3, a2, 0
                                                        LOOP_HERE}));
    std::string crash = run.crash();
    ASSERT_FALSE(crash.empty());
    EXPECT_NE(crash.find("\"cause\":\"LoadStoreError (3)\""), std::string::npos) << crash;
    char where[64];
    std::snprintf(where, sizeof where, "\"pc\":\"0x%08x\"", chip.iram + 9);
    EXPECT_NE(crash.find(where), std::string::npos) << crash;
    std::snprintf(where, sizeof where, "\"address\":\"0x%08x\"", chip.iram + 0x100);
    EXPECT_NE(crash.find(where), std::string::npos) << crash;
    EXPECT_NE(crash.find("s8i"), std::string::npos) << crash;
    EXPECT_NE(crash.find("epc1="), std::string::npos) << "registers in the report: " << crash;
    // The chip is silent until the next reset.
    EXPECT_FALSE(run.client.command(0x0A, pack_u32le({0x60000078}), 0, 0.5));
  }
}

TEST(BoardChip, UnalignedWordLoadTrapsOnTheEsp8266Only) {
  const Bytes load_then_report = Bytes{0x32, 0x22, 0x00};  // l32i a3, a2, 0
  LoadedProgram esp8266(ESP8266, program(ESP8266.dram + 2, {L32R_A2_LITERAL, load_then_report, LOOP_HERE}));
  std::string crash = esp8266.crash();
  EXPECT_NE(crash.find("\"cause\":\"LoadStoreAlignment (9)\""), std::string::npos) << crash;
  EXPECT_NE(crash.find("\"address\":\"0x3ffe8002\""), std::string::npos) << crash;

  LoadedProgram esp32(ESP32, program(ESP32.dram + 2, {L32R_A2_LITERAL, load_then_report, LOOP_HERE}));
  EXPECT_TRUE(esp32.crash(0.5).empty()) << "the LX6 handles unaligned data access";
}

TEST(BoardChip, CallIntoAnUnservedRomFunctionNamesTheAddress) {
  for (const Chip& chip : {ESP8266, ESP32}) {
    SCOPED_TRACE(chip.name);
    LoadedProgram run(chip, program(0x40001234, {L32R_A0_LITERAL, Bytes{0xC0, 0x00, 0x00}, LOOP_HERE}));  // callx0 a0
    std::string crash = run.crash();
    EXPECT_NE(crash.find("the program called the ROM at 0x40001234, which the board does not serve"), std::string::npos)
        << crash;
  }
}


// RAM the ROM loader keeps its own state in, or is known to use, is the ROM's: a program that
// writes there is stopped at that store, with the range named. The application data RAM and
// the stack the loader enters a program on stay the program's.
TEST(BoardChip, AStoreIntoTheRomsRamStopsTheProgram) {
  struct Case {
    const Chip& chip;
    std::uint32_t address;
    const char* range;  // empty: the store is the program's to make
  };
  const Case cases[] = {
      {ESP8266, 0x3FFFC100, "ROM data and BSS"},
      {ESP32, 0x3FFAE100, "ROM data"},
      {ESP32, 0x3FFAE6E0, "Bluetooth ROM data"},
      {ESP32, 0x3FFBFF6C, "Bluetooth ROM BSS"},
      {ESP32, 0x3FFE0440, "ROM data of the first CPU"},
      {ESP32, 0x3FFE7E2C, "ROM data and stack of the second CPU"},
      {ESP8266, 0x3FFFBFFC, ""},
      {ESP32, 0x3FFC0000, ""},  // application data RAM, where the stub keeps its second block buffer
      {ESP32, 0x3FFE3000, ""},  // the first CPU's ROM stack, which the loader enters a program on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.chip.name) + " " + std::to_string(c.address));
    LoadedProgram run(c.chip, program(c.address, {L32R_A2_LITERAL,
                                                  Bytes{0x22, 0x62, 0x00},  // s32i a2, a2, 0
                                                  L32R_A2_LITERAL,          // reached only if the store went on
                                                  LOOP_HERE}));
    const std::string crash = run.crash(*c.range ? 5 : 0.5);
    if (!*c.range) {
      EXPECT_TRUE(crash.empty()) << crash;
      EXPECT_TRUE(board_faults(run.dir.file("log")).empty());
      continue;
    }
    char summary[128];
    std::snprintf(summary, sizeof summary, "wrote into the ROM's RAM (%s) at 0x%08x", c.range, c.address);
    EXPECT_NE(crash.find(summary), std::string::npos) << crash;
    char pc[32];
    std::snprintf(pc, sizeof pc, "\"pc\":\"0x%08x\"", c.chip.iram + 7);
    EXPECT_NE(crash.find(pc), std::string::npos) << "stopped at the store: " << crash;
    EXPECT_EQ(board_events(run.dir.file("log"), "rom-ram-write").size(), 1u);
  }
}

}  // namespace
}  // namespace tovask::test
