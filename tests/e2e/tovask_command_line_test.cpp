// The tovask binary against simulated boards through real pseudo-terminals.
#include <gtest/gtest.h>

#include "scratch_board.h"
#include "tovask_process.h"

namespace tovask::test {
namespace {

using Board = ScratchBoard;

// Each case takes the ROM path (--no-stub) and compares the whole of stdout. The MAC line comes
// once in the identity block after the chip lines, and once more after the default SPI flash mode
// line. No --after is given, so the run ends with the RTS reset line.
TEST(CommandLine, ReadMacOnBothFamiliesPrintsTheMacTwice) {
  struct Case {
    const char* chip;
    const char* lines;
    const char* mac;
  };
  for (const Case c : {Case{"esp8266", "Detecting chip type... ESP8266\nChip is ESP8266EX\nFeatures: WiFi\n",
                            "MAC: 18:fe:34:a1:b2:c3\n"},
                       Case{"esp32",
                            "Detecting chip type... ESP32\nChip is ESP32D0WDQ6 (revision 1)\n"
                            "Features: WiFi, BT, Dual Core, VRef calibration in efuse, Coding Scheme None\n",
                            "MAC: 24:0a:c4:a1:b2:c3\n"}}) {
    Board board(c.chip);
    auto r = run_tovask({"--port", board.port(), "--no-stub", "read_mac"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // This is an exact match, so any extra, missing or reordered line on either family fails the
    // case.
    EXPECT_EQ(r.out, std::string("tovask v2.6\nSerial port ") + board.port() + "\nConnecting...\n" + c.lines + c.mac +
                         "Enabling default SPI flash mode...\n" + c.mac + "Hard resetting via RTS pin...\n");
  }
}

// The command line is parsed once: what the parse prints comes once, before the version line.
TEST(CommandLine, AMegabitFlashSizeIsWarnedOfOnce) {
  TempDir dir;
  const std::string image = dir.file("z.bin");
  write_file(image, Bytes(4096, 0));
  // The port path does not exist, so the job cannot connect. Only what the parse prints before
  // that failure is checked.
  const auto r = run_tovask({"--port", dir.file("no-such-port"), "write_flash", "-fs", "4m", "0", image});
  EXPECT_EQ(count(r.out, "WARNING: Flash size arguments in megabits like '4m' are deprecated."), 1) << r.out;
  // Offset 0 puts the warning ahead of "tovask v2.6". If the command line were parsed a second
  // time, the count above would become 2.
  EXPECT_EQ(r.out.find("WARNING"), 0u) << r.out;
}

// One board serves every --before mode in turn, so each run finds the board as the previous run
// left it.
TEST(CommandLine, EveryConnectModeReachesTheLoader) {
  Board board("esp8266");
  for (const char* mode : {"default_reset", "no_reset", "no_reset_no_sync"}) {
    auto r = run_tovask({"--port", board.port(), "--before", mode, "--no-stub", "chip_id"});
    EXPECT_EQ(r.status, 0) << mode << r.out << r.err;
    EXPECT_NE(r.out.find("Chip ID: 0x00a1b2c3\n"), std::string::npos) << r.out;
  }
}

// The ESP8266 ROM keeps 115200 and warns, and the job still goes on to flash_id. The ESP32 ROM
// really switches rate.
TEST(CommandLine, RomBaudWarningOnEsp8266AndRealChangeOnEsp32) {
  Board esp8266("esp8266");
  auto r = run_tovask({"--port", esp8266.port(), "--no-stub", "--baud", "921600", "flash_id"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("WARNING: ROM doesn't support changing baud rate. Keeping initial baud rate 115200\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("Manufacturer: ef\nDevice: 4016\nDetected flash size: 4MB\n"), std::string::npos) << r.out;

  // The extra board option makes the ESP32's flash 16MB, so the device id and size differ from the
  // ESP8266's 4016 and 4MB.
  Board esp32("esp32", {"--flash-size", "16MB"});
  r = run_tovask({"--port", esp32.port(), "--no-stub", "--baud", "460800", "flash_id"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Changing baud rate to 460800\nChanged.\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Device: 4018\nDetected flash size: 16MB\n"), std::string::npos) << r.out;
  // The board log holds one record per request with an "op" field. Exactly one 0x0f record means
  // the rate change was sent once, not retried.
  EXPECT_EQ(count(esp32.log(), "\"op\":\"0x0f\""), 1);
}

TEST(CommandLine, FlashStatusRoundTripsThroughTheSpiController) {
  Board board("esp32");
  auto r = run_tovask({"--port", board.port(), "--no-stub", "write_flash_status", "--bytes", "2", "0x0200"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Initial flash status: 0x0000\nSetting flash status: 0x0200\nAfter flash status:   0x0200\n"),
            std::string::npos)
      << r.out;
  // With --bytes 1 only the low byte of the 0x0200 written above is read, and that byte is 0x00,
  // hence 0x0000. --after no_reset gives "Staying in bootloader." instead of a reset.
  r = run_tovask({"--port", board.port(), "--no-stub", "--after", "no_reset", "read_flash_status", "--bytes", "1"});
  EXPECT_NE(r.out.find("Status value: 0x0000\nStaying in bootloader.\n"), std::string::npos) << r.out;
}

TEST(CommandLine, MemoryReadWriteAndDump) {
  Board board("esp8266");
  auto r = run_tovask({"--port", board.port(), "--no-stub", "read_mem", "0x3ff00050"});
  EXPECT_NE(r.out.find("0x3ff00050 = 0xc3000000\n"), std::string::npos) << r.out;
  const std::string dump = board.dir.file("dump.bin");
  r = run_tovask({"--port", board.port(), "--no-stub", "dump_mem", "0x3ff00050", "10", dump});
  EXPECT_EQ(r.status, 0) << r.err;
  // The first four bytes are the word read_mem printed, 0xc3000000, laid out least significant
  // byte first.
  EXPECT_EQ(read_file(dump), (Bytes{0x00, 0x00, 0x00, 0xC3, 0xB2, 0xA1, 0x00, 0x00}));
  EXPECT_NE(r.out.find("Done!\n"), std::string::npos);
}

// Without --no-stub the stub is uploaded before the command runs. The MAC is still printed twice,
// as on the ROM path.
TEST(CommandLine, DefaultPathUploadsAndStartsTheStubOnBothFamilies) {
  for (const char* chip : {"esp8266", "esp32"}) {
    Board board(chip);
    auto r = run_tovask({"--port", board.port(), "read_mac"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Uploading stub...\nRunning stub...\nStub running...\n"), std::string::npos) << r.out;
    EXPECT_EQ(count(r.out, "MAC: "), 2) << r.out;
  }
}

TEST(CommandLine, SilentBoardFailsBoundedWithProgressCharacters) {
  Board board("esp8266", {"--silent"});
  auto r = run_tovask({"--port", board.port(), "--before", "no_reset", "--no-stub", "read_mac"});
  EXPECT_EQ(r.status, 2);
  std::string progress;
  // Seven rounds of five dots and five underscores, 70 characters in all, follow "Connecting..."
  // on one line before the newline.
  for (int i = 0; i < 7; ++i) progress += "....._____";
  EXPECT_NE(r.out.find("Connecting..." + progress + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("A fatal error occurred: Failed to connect to Espressif device: Timed out waiting for packet "
                       "header\n"),
            std::string::npos)
      << r.out;
}

TEST(CommandLine, MissingPortAndUsageErrors) {
  // A missing port prints only the version and port lines on stdout. The error naming the path
  // goes to stderr.
  auto r = run_tovask({"--port", "/dev/tovask-no-such-port", "read_mac"});
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "tovask v2.6\nSerial port /dev/tovask-no-such-port\n");
  EXPECT_NE(r.err.find("/dev/tovask-no-such-port"), std::string::npos);

  // A bad address is a usage error: it exits with 2 before the version line, so stdout stays
  // empty.
  r = run_tovask({"read_mem", "-1"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("address"), std::string::npos) << r.err;

  // No arguments at all gives status 1, with the usage text printed after the version line.
  r = run_tovask({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("tovask v2.6\nusage: tovask", 0), 0u) << r.out;

  r = run_tovask({"version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "tovask v2.6\n2.6\n");
}

}  // namespace
}  // namespace tovask::test
