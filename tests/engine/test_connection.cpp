#include <gtest/gtest.h>

#include <algorithm>

#include "support/capture_output.h"
#include "engine/common/sleep.h"
#include "engine/loader/chip_esp32.h"
#include "engine/loader/chip_esp8266.h"
#include "engine/loader/errors.h"
#include "support/expect_fatal.h"
#include "support/fake_rom.h"

namespace tovask {
namespace {

using testing::FakeRom;

std::vector<double>& sleeps() {
  static std::vector<double> s;
  return s;
}

struct ConnectionFixture : ::testing::Test {
  void SetUp() override {
    sleeps().clear();
    previous_ = set_sleep_function([](double s) { sleeps().push_back(s); });
  }
  void TearDown() override { set_sleep_function(previous_); }
  testing::CaptureOutput out;
  SleepFunction previous_{};
};

TEST_F(ConnectionFixture, DefaultResetPulsesLinesThenSyncsOnce) {
  FakeRom rom;
  ESP8266ROM chip(rom.port);
  chip.connect();
  EXPECT_EQ(out.text(), "Connecting...\n");
  // DTR off, RTS on (+DTR again), DTR on, RTS off (+DTR again), DTR off.
  std::string lines;
  for (auto& l : rom.port->lines) lines += std::string(1, l.line) + (l.state ? "1" : "0") + " ";
  EXPECT_EQ(lines, "D0 R1 D0 D1 R0 D1 D0 ");
  EXPECT_EQ(sleeps(), (std::vector<double>{0.1, 0.05}));
  EXPECT_EQ(rom.ops, std::vector<std::uint8_t>{0x08});
  ASSERT_EQ(rom.port->requests().size(), 1u);
  Bytes sync = rom.port->requests()[0];
  EXPECT_EQ(sync.size(), 44u);
  EXPECT_EQ(Bytes(sync.begin(), sync.begin() + 12), (Bytes{0, 8, 0x24, 0, 0, 0, 0, 0, 7, 7, 0x12, 0x20}));
}

TEST_F(ConnectionFixture, NoResetNoSyncTouchesNothing) {
  FakeRom rom;
  ESP8266ROM chip(rom.port);
  chip.connect(ResetMode::no_reset_no_sync);
  EXPECT_EQ(out.text(), "Connecting...\n");
  EXPECT_TRUE(rom.port->lines.empty());
  EXPECT_TRUE(rom.port->written.empty());
}

TEST_F(ConnectionFixture, SilentBoardGivesSeventyProgressCharactersThenFails) {
  FakeRom rom;
  rom.silent = true;
  ESPLoader loader(rom.port);
  EXPECT_FATAL(loader.connect(ResetMode::no_reset),
               "Failed to connect to Espressif device: Timed out waiting for packet header");
  std::string expected = "Connecting...";
  for (int i = 0; i < 7; ++i) expected += "....._____";
  EXPECT_EQ(out.text(), expected + "\n");
  EXPECT_TRUE(rom.port->lines.empty());
  EXPECT_EQ(rom.ops.size(), 70u);
}

TEST_F(ConnectionFixture, LongTimingAfterAFailedNormalAttempt) {
  FakeRom rom;
  rom.sync_failures = 6;
  ESP8266ROM chip(rom.port);
  chip.connect();
  EXPECT_EQ(out.text(), "Connecting........_\n");
  // Normal reset: 0.1, 0.05, five retry pauses; long reset: 0.1, 1.2, 0.4, 0.05, one pause.
  std::vector<double> expected{0.1, 0.05, 0.05, 0.05, 0.05, 0.05, 0.05, 0.1, 1.2, 0.4, 0.05, 0.05};
  EXPECT_EQ(sleeps(), expected);
}

TEST_F(ConnectionFixture, DetectsEachFamilyOnTheSamePort) {
  for (auto [value, name] : {std::pair{0x00062000u, "ESP8266"}, std::pair{0x15122500u, "ESP32"}}) {
    out.clear();
    FakeRom rom;
    rom.regs[0x60000078] = value;
    auto chip = ESPLoader::detect_chip(rom.port, 115200, ResetMode::no_reset);
    EXPECT_EQ(chip->CHIP_NAME(), name);
    EXPECT_EQ(chip->port(), rom.port);
    EXPECT_EQ(out.text(), std::string("Connecting...\nDetecting chip type... ") + name + "\n");
  }
}

TEST_F(ConnectionFixture, UnknownDateCodeFailsAfterTheLineEnd) {
  FakeRom rom;
  rom.regs[0x60000078] = 0xDEADBEEF;
  EXPECT_FATAL(ESPLoader::detect_chip(rom.port, 115200, ResetMode::no_reset),
               "Unexpected UART datecode value 0xdeadbeef. Failed to autodetect chip type.");
  EXPECT_EQ(out.text(), "Connecting...\nDetecting chip type...\n");
}

TEST_F(ConnectionFixture, HardResetKeepsDtr) {
  FakeRom rom;
  ESP8266ROM chip(rom.port);
  chip._setDTR(true);
  rom.port->lines.clear();
  chip.hard_reset();
  EXPECT_TRUE(rom.port->dtr());
  ASSERT_EQ(rom.port->lines.size(), 4u);
  EXPECT_EQ(rom.port->lines[0].line, 'R');
  EXPECT_TRUE(rom.port->lines[0].state);
  EXPECT_FALSE(rom.port->lines[2].state);
}

// A shorter policy gives up sooner, in the same order of normal and long resets; a count
// below one still makes one try.
TEST_F(ConnectionFixture, PolicyBoundsCyclesAndSyncs) {
  struct Case {
    ConnectPolicy policy;
    int sync_failures;
    const char* progress;
    const char* error;  // empty: connected
    std::size_t syncs;
  };
  const char* kFailed = "Failed to connect to ESP8266: Timed out waiting for packet header";
  const Case cases[] = {
      {{1, 2, 0.01}, 100, "Connecting.....__\n", kFailed, 4},
      {{2, 1, 0.01}, 100, "Connecting...._._\n", kFailed, 4},
      {{0, 0, 0.01}, 100, "Connecting...._\n", kFailed, 2},
      {{1, 2, 0.01}, 3, "Connecting....._\n", "", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.progress);
    out.clear();
    sleeps().clear();
    FakeRom rom;
    rom.sync_failures = c.sync_failures;
    ESP8266ROM chip(rom.port);
    chip.set_connect_policy(c.policy);
    if (*c.error) {
      EXPECT_FATAL(chip.connect(), c.error);
    } else {
      EXPECT_NO_THROW(chip.connect());
    }
    EXPECT_EQ(out.text(), c.progress);
    EXPECT_EQ(rom.ops.size(), c.syncs);
    // Every failed SYNC is followed by the policy's pause, and nothing else pauses that long.
    const std::size_t failed = c.syncs - (*c.error ? 0 : 1);
    EXPECT_EQ(static_cast<std::size_t>(std::count(sleeps().begin(), sleeps().end(), c.policy.pause_after_failed_sync)),
              failed);
  }
}

}  // namespace
}  // namespace tovask
