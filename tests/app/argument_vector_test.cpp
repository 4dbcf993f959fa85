// The engine command a job runs, and its echo.

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/argument_vector.h"
#include "engine/cli/command_line.h"

namespace quenmar {
namespace {

FlashConfig config(std::string port, int baud, std::string mode, bool erase, std::string firmware) {
  FlashConfig c;
  c.port = std::move(port);
  c.baud = baud;
  c.mode = std::move(mode);
  c.erase_before_flash = erase;
  c.firmware_path = std::move(firmware);
  return c;
}

TEST(ArgumentVector, FromSettings) {
  using V = std::vector<std::string>;
  struct Case {
    FlashConfig config;
    V argv;
    std::string echo;
  };
  const Case cases[] = {
      {config("COM3", 115200, "dio", false, "/fw/app.bin"),
       V{"--port", "COM3", "--baud", "115200", "--after", "no_reset", "write_flash", "--flash_mode", "dio",
         "0x00000", "/fw/app.bin"},
       "Command: tovask --port COM3 --baud 115200 --after no_reset write_flash --flash_mode dio 0x00000 "
       "/fw/app.bin\n\n"},
      // The auto-select entry leaves the port to the engine.
      {config("Auto-select (first port with Espressif device)", 921600, "qio", false, "a.bin"),
       V{"--baud", "921600", "--after", "no_reset", "write_flash", "--flash_mode", "qio", "0x00000", "a.bin"},
       "Command: tovask --baud 921600 --after no_reset write_flash --flash_mode qio 0x00000 a.bin\n\n"},
      // Only the first word counts.
      {config("Auto-select", 9600, "dout", false, "a.bin"),
       V{"--baud", "9600", "--after", "no_reset", "write_flash", "--flash_mode", "dout", "0x00000", "a.bin"},
       "Command: tovask --baud 9600 --after no_reset write_flash --flash_mode dout 0x00000 a.bin\n\n"},
      // Erasing puts --erase-all last; a path with blanks stays one element and is echoed unquoted.
      {config("/dev/ttyUSB0", 460800, "dio", true, "/home/me/my firmware.bin"),
       V{"--port", "/dev/ttyUSB0", "--baud", "460800", "--after", "no_reset", "write_flash", "--flash_mode", "dio",
         "0x00000", "/home/me/my firmware.bin", "--erase-all"},
       "Command: tovask --port /dev/ttyUSB0 --baud 460800 --after no_reset write_flash --flash_mode dio 0x00000 "
       "/home/me/my firmware.bin --erase-all\n\n"},
      // A hand-written locator is used like any port; an unknown mode goes through unchanged.
      {config("rfc2217://board.local:4000", 12345, "fast", false, "x.bin"),
       V{"--port", "rfc2217://board.local:4000", "--baud", "12345", "--after", "no_reset", "write_flash",
         "--flash_mode", "fast", "0x00000", "x.bin"},
       "Command: tovask --port rfc2217://board.local:4000 --baud 12345 --after no_reset write_flash --flash_mode "
       "fast 0x00000 x.bin\n\n"},
  };
  for (const auto& c : cases) {
    auto argv = flash_arguments(c.config);
    EXPECT_EQ(argv, c.argv);
    EXPECT_EQ(command_echo(argv), c.echo);
  }
}

// A production board's job: the main window's job word for word, the settings' port left out
// (each board's job is bound to its own port), and the engine's parser reads no port from it.
TEST(ArgumentVector, BoardJobIsTheWindowsJobWithoutItsPort) {
  const std::string firmware = ::testing::TempDir() + "/my app.bin";
  std::ofstream(firmware) << "firmware";
  for (const FlashConfig& settings : {config("/dev/ttyUSB0", 460800, "qio", true, firmware),
                                      config("Auto-select (first port with Espressif device)", 115200, "dio", false,
                                             firmware)}) {
    SCOPED_TRACE(*settings.port);
    std::vector<std::string> expected = flash_arguments(settings);
    if (expected.front() == "--port") expected.erase(expected.begin(), expected.begin() + 2);
    const std::vector<std::string> argv = board_flash_arguments(settings);
    EXPECT_EQ(argv, expected);
    const tovask::ParsedArgs parsed = tovask::parse_command_line(argv);
    EXPECT_EQ(parsed.operation, "write_flash");
    EXPECT_TRUE(parsed.ports.empty());
  }
}

// The monitor's command, as the engine's own parser reads it.
TEST(ArgumentVector, Monitor) {
  using V = std::vector<std::string>;
  struct Case {
    std::string port;
    int baud;
    bool reset;
    V argv;
  };
  const Case cases[] = {
      {"/dev/ttyUSB0", 115200, true,
       V{"--port", "/dev/ttyUSB0", "--after", "hard_reset", "monitor", "--monitor-baud", "115200", "--no-input"}},
      {"/dev/ttyUSB0", 74880, false,
       V{"--port", "/dev/ttyUSB0", "--after", "no_reset", "monitor", "--monitor-baud", "74880", "--no-input"}},
      // The auto-select entry leaves the port to the engine.
      {"Auto-select (first port with Espressif device)", 115200, true,
       V{"--after", "hard_reset", "monitor", "--monitor-baud", "115200", "--no-input"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    const V argv = monitor_arguments(c.port, c.baud, c.reset);
    EXPECT_EQ(argv, c.argv);
    const tovask::ParsedArgs parsed = tovask::parse_command_line(argv);
    EXPECT_EQ(parsed.operation, "monitor");
    EXPECT_EQ(parsed.monitor_baud, static_cast<std::uint32_t>(c.baud));
    EXPECT_EQ(parsed.after, c.reset ? "hard_reset" : "no_reset");
    EXPECT_TRUE(parsed.no_input);
    EXPECT_FALSE(parsed.duration) << "it runs until it is stopped";
  }
}

}  // namespace
}  // namespace quenmar
