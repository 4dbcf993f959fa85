// Where the link speed is raised on the stub path: a ROM loader that can change it (the ESP32's)
// does so before the stub is uploaded, and the stub starts at that rate; otherwise the stub
// changes it once it runs. Against the simulated board, whose emulated chip runs our stub on
// the UART divider the ROM left.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "board_log.h"
#include "board_process.h"
#include "scratch_board.h"
#include "tovask_process.h"
#include "engine/loader/esp_loader.h"
#include "support/capture_output.h"

namespace tovask::test {
namespace {

// The board's log lines that are RAM download or baud requests, or the stub's start or a rate
// change, reduced to "mode op", "mode 0x0f baud from oldbaud", "stub-start" or "baud ~921600". The
// board's return to the ROM's 115200 baud when the port closes is left out: the board may log
// it after the test has read the log.
std::vector<std::string> link_steps(const std::string& log) {
  std::vector<std::string> steps;
  std::istringstream lines(log);
  auto field = [](const std::string& line, const std::string& key) {
    const std::size_t at = line.find("\"" + key + "\":");
    if (at == std::string::npos) return std::string();
    std::size_t from = at + key.size() + 3;
    if (line[from] == '"') ++from;
    return line.substr(from, line.find_first_of(",\"}", from) - from);
  };
  for (std::string line; std::getline(lines, line);) {
    const std::string op = field(line, "op");
    if (op == "0x0f") {
      steps.push_back(field(line, "mode") + " 0x0f " + field(line, "baud") + " from " + field(line, "oldbaud"));
    } else if (op == "0x05" || op == "0x06") {
      steps.push_back(field(line, "mode") + " " + op);
    } else if (field(line, "event") == "stub-start") {
      steps.push_back("stub-start");
    } else if (field(line, "event") == "baud" && field(line, "baud") != "115200") {
      // The rate the chip's divider gives, within the line's tolerance of the one asked for.
      steps.push_back(std::abs(std::stod(field(line, "baud")) - 921600.0) < 921600.0 * 0.03 ? "baud ~921600"
                                                                                            : "baud " + field(line, "baud"));
    }
  }
  return steps;
}

TEST(BaudRaise, TheEsp32RomRaisesTheRateBeforeTheStubAndTheEsp8266StubAfterIt) {
  struct Case {
    const char* chip;
    const char* mac;
    const char* middle;  // the output from the first MAC line to the second
    std::vector<std::string> steps;
  };
  for (const Case& c : {
           Case{"esp32", "MAC: 24:0a:c4:a1:b2:c3\n",
                "Changing baud rate to 921600\nChanged.\nUploading stub...\nRunning stub...\nStub running...\n",
                {"rom 0x0f 921600 from 0", "baud ~921600", "rom 0x05", "rom 0x05", "rom 0x06", "stub-start"}},
           Case{"esp8266", "MAC: 18:fe:34:a1:b2:c3\n",
                "Uploading stub...\nRunning stub...\nStub running...\nChanging baud rate to 921600\nChanged.\n",
                {"rom 0x05", "rom 0x05", "rom 0x06", "stub-start", "stub 0x0f 921600 from 115200", "baud ~921600"}},
       }) {
    SCOPED_TRACE(c.chip);
    ScratchBoard board(c.chip);
    const RunResult r = run_tovask({"--port", board.port(), "--baud", "921600", "read_mac"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(std::string(c.mac) + c.middle + c.mac + "Hard resetting via RTS pin...\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(link_steps(board.log()), c.steps) << board.log();
    board.process->stop();
    EXPECT_TRUE(board_events(board.dir.file("board.log"), "baud-mismatch").empty()) << board.log();
    EXPECT_TRUE(board_faults(board.dir.file("board.log")).empty()) << board.log();
  }
}

TEST(BaudRaise, AStubStartedAtARaisedRateChangesItAgainOnEitherCrystal) {
  // The stub derives its UART clock from the divider in force and the rate the host names: the
  // divider the ESP32 ROM set for the raised rate must give the clock back.
  struct Case {
    const char* xtal;
    std::uint32_t rom_baud, stub_baud;
  };
  for (const Case& c : {Case{"40", 460800, 921600}, Case{"26", 921600, 460800}, Case{"26", 230400, 1500000},
                        Case{"26", 460800, 921600}}) {
    SCOPED_TRACE(std::string(c.xtal) + " MHz, " + std::to_string(c.rom_baud));
    testing::CaptureOutput out;
    ScratchBoard board("esp32", {"--xtal", c.xtal});
    auto port = open_loader_port(board.port());
    std::unique_ptr<ESPLoader> rom = ESPLoader::detect_chip(port, ESPLoader::ESP_ROM_BAUD, ResetMode::no_reset);
    rom->change_baud(c.rom_baud);
    std::unique_ptr<ESPLoader> stub = rom->run_stub();
    EXPECT_EQ(stub->read_reg(ESPLoader::UART_DATA_REG_ADDR), 0x15122500u);
    stub->change_baud(c.stub_baud);
    EXPECT_EQ(stub->read_reg(ESPLoader::UART_DATA_REG_ADDR), 0x15122500u);
    EXPECT_NE(board.log().find("\"mode\":\"stub\",\"op\":\"0x0f\",\"len\":8,\"baud\":" + std::to_string(c.stub_baud) +
                               ",\"oldbaud\":" + std::to_string(c.rom_baud)),
              std::string::npos)
        << board.log();
    port->close();
    board.process->stop();
    EXPECT_TRUE(board_events(board.dir.file("board.log"), "baud-mismatch").empty()) << board.log();
    EXPECT_TRUE(board_faults(board.dir.file("board.log")).empty()) << board.log();
  }
}

}  // namespace
}  // namespace tovask::test
