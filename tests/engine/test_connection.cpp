/*
 * Covers connecting and chip detection over a FakeRom: reset line pulses, sync retries and their
 * pauses, the progress characters printed per failed sync, and the policy bounding the retries. It
 * also covers how detect_chip picks a family from the date code, the security information or the
 * ROM magic word. The fixture captures printed output and swaps the sleep function for one that
 * records each pause into sleeps(), so timing is checked without waiting. TearDown puts the
 * previous sleep function back. Tests compare rom.ops, the opcodes the fake received, with the
 * requests detection is expected to make.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "support/capture_output.h"
#include "engine/common/sleep.h"
#include "engine/loader/chip_esp32.h"
#include "engine/loader/chip_esp8266.h"
#include "engine/loader/chip_identification.h"
#include "engine/loader/errors.h"
#include "support/expect_fatal.h"
#include "support/fake_rom.h"

namespace tovask {
namespace {

using testing::FakePort;
using testing::FakeRom;

// A function-local static, so the captureless sleep replacement can append to it without holding
// any state of its own.
std::vector<double>& sleeps() {
  static std::vector<double> s;
  return s;
}

struct ConnectionFixture : ::testing::Test {
  void SetUp() override {
    sleeps().clear();
    // The previous function is kept so that TearDown can restore it for later tests.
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
  // 0x08 is the sync request, and a sync that succeeds at once means exactly one request.
  EXPECT_EQ(rom.ops, std::vector<std::uint8_t>{0x08});
  ASSERT_EQ(rom.port->requests().size(), 1u);
  Bytes sync = rom.port->requests()[0];
  // The request is 8 header bytes and 36 data bytes, as the header's length field 0x24 says.
  EXPECT_EQ(sync.size(), 44u);
  EXPECT_EQ(Bytes(sync.begin(), sync.begin() + 12), (Bytes{0, 8, 0x24, 0, 0, 0, 0, 0, 7, 7, 0x12, 0x20}));
}

TEST_F(ConnectionFixture, NoResetNoSyncTouchesNothing) {
  FakeRom rom;
  ESP8266ROM chip(rom.port);
  // This mode prints the banner but toggles no line and sends nothing.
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
  // Each failed sync prints one character: five dots for the normal-timing attempt and five
  // underscores for the long one, seven times over. That matches the 70 requests.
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
  // Six failures print five dots and one underscore. The seventh sync, in the long attempt,
  // succeeds and prints nothing.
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
    // The returned object is of the detected family and bound to the same port.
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
  // The detection line is ended before the error is raised, so the output stays in whole lines.
  EXPECT_EQ(out.text(), "Connecting...\nDetecting chip type...\n");
}

// The ESP8266 and ESP32 are known by their date code alone: nothing more is asked of them.
TEST_F(ConnectionFixture, DateCodeFamiliesGetNoFurtherRequests) {
  for (std::uint32_t value : {0x00062000u, 0x15122500u}) {
    FakeRom rom;
    rom.regs[0x60000078] = value;
    auto chip = ESPLoader::detect_chip(rom.port, 115200, ResetMode::no_reset);
    // Only a sync and one register read go out, and no security-information request (0x14) is
    // sent.
    EXPECT_EQ(rom.ops, (std::vector<std::uint8_t>{0x08, 0x0A})) << std::hex << value;
  }
}

// A C3 ROM's security information: flags, crypt count, key purposes, chip id 5, ECO version,
// then its four status bytes.
Bytes c3_security_info(std::uint32_t chip_id = 5) {
  // The 20-byte answer puts the chip id at offset 12, after the 4-byte flags and the 8 bytes of
  // count and key purposes.
  Bytes info = pack_u32le({0});
  info.insert(info.end(), 8, 0x00);  // crypt count and seven key purposes
  put_u32le(info, chip_id);
  put_u32le(info, 0);                // ECO version
  append(info, Bytes{0, 0, 0, 0});
  return FakePort::response(0x14, 0, info);
}

constexpr std::uint32_t kC3UartClkConf = 0x03701000;  // what 0x60000078 reads on a C3

struct IdentityCase {
  const char* name;
  bool answers_security_info;  // otherwise it refuses the request with a failing status
  std::uint32_t security_chip_id;
  std::uint32_t magic;
  const char* detected;  // nullptr: the datecode error
  std::vector<std::uint8_t> ops;
};

class DetectionBeyondTheDateCode : public ConnectionFixture, public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(DetectionBeyondTheDateCode, SecurityInfoThenMagicWord) {
  const IdentityCase& c = GetParam();
  FakeRom rom(4);
  rom.regs[0x60000078] = kC3UartClkConf;
  rom.regs[0x40001000] = c.magic;
  // A refusal is a response with a failing status, not silence.
  rom.extra[0x14] = {c.answers_security_info ? c3_security_info(c.security_chip_id)
                                             : FakePort::response(0x14, 0, rom.refusal())};
  if (c.detected) {
    auto chip = ESPLoader::detect_chip(rom.port, 115200, ResetMode::no_reset);
    EXPECT_EQ(chip->CHIP_NAME(), c.detected);
    EXPECT_EQ(chip->port(), rom.port);
    EXPECT_EQ(out.text(), std::string("Connecting...\nDetecting chip type... ") + c.detected + "\n");
  } else {
    EXPECT_FATAL(ESPLoader::detect_chip(rom.port, 115200, ResetMode::no_reset),
                 "Unexpected UART datecode value 0x03701000. Failed to autodetect chip type.");
    EXPECT_EQ(out.text(), "Connecting...\nDetecting chip type...\n");
  }
  // A fourth opcode, 0x0A, shows that the magic word at 0x40001000 was read. It is asked for only
  // when the security information yields no known family.
  EXPECT_EQ(rom.ops, c.ops);
}

// Chip id 9 names no family, so detection falls back to the magic word. When that also matches
// nothing, detection ends in the date-code error.
INSTANTIATE_TEST_SUITE_P(
    Cases, DetectionBeyondTheDateCode,
    ::testing::Values(
        IdentityCase{"SecurityInfo", true, 5, 0, "ESP32-C3", {0x08, 0x0A, 0x14}},
        IdentityCase{"RefusedThenMagic", false, 0, 0x1B31506F, "ESP32-C3", {0x08, 0x0A, 0x14, 0x0A}},
        IdentityCase{"OtherRevisionMagic", false, 0, 0x4361606F, "ESP32-C3", {0x08, 0x0A, 0x14, 0x0A}},
        IdentityCase{"UnknownChipIdThenMagic", true, 9, 0x6921506F, "ESP32-C3", {0x08, 0x0A, 0x14, 0x0A}},
        IdentityCase{"NothingMatches", false, 0, 0x00000009, nullptr, {0x08, 0x0A, 0x14, 0x0A}},
        IdentityCase{"UnknownIdAndMagic", true, 9, 0xDEADBEEF, nullptr, {0x08, 0x0A, 0x14, 0x0A}}),
    [](const ::testing::TestParamInfo<IdentityCase>& param_info) { return std::string(param_info.param.name); });

// A security-information answer that is too short to hold the chip id counts as none.
TEST_F(ConnectionFixture, ShortSecurityInfoFallsBackToTheMagicWord) {
  FakeRom rom(4);
  rom.regs[0x60000078] = kC3UartClkConf;
  rom.regs[0x40001000] = 0x6921506F;
  Bytes short_info(16, 0x00);
  put_u32le(short_info, 0);  // status
  // Offset 12 holds 5, as in a full answer, but the payload before the status is 16 bytes rather
  // than 20.
  short_info[12] = 5;
  rom.extra[0x14] = {FakePort::response(0x14, 0, short_info)};
  auto chip = ESPLoader::detect_chip(rom.port, 115200, ResetMode::no_reset);
  EXPECT_EQ(chip->CHIP_NAME(), "ESP32-C3");
  EXPECT_EQ(rom.ops, (std::vector<std::uint8_t>{0x08, 0x0A, 0x14, 0x0A}));
}

// A loader that never answers the security-information request is waited for a bounded time,
// then the magic word decides.
TEST_F(ConnectionFixture, UnansweredSecurityInfoFallsBackToTheMagicWord) {
  FakeRom rom(4);
  rom.regs[0x60000078] = kC3UartClkConf;
  rom.regs[0x40001000] = 0x4881606F;
  // An empty list queues no answer at all to the 0x14 request.
  rom.extra[0x14] = {};
  auto chip = ESPLoader::detect_chip(rom.port, 115200, ResetMode::no_reset);
  EXPECT_EQ(chip->CHIP_NAME(), "ESP32-C3");
}

TEST_F(ConnectionFixture, HardResetKeepsDtr) {
  FakeRom rom;
  ESP8266ROM chip(rom.port);
  chip._setDTR(true);
  rom.port->lines.clear();
  // hard_reset makes four line changes, starting with RTS on, and leaves DTR in the state set
  // before.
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
  // The message names the chip class, unlike the plain ESPLoader's "Espressif device".
  const char* kFailed = "Failed to connect to ESP8266: Timed out waiting for packet header";
  // Policy fields are cycles, syncs per attempt and pause. {1, 2} prints two dots and two
  // underscores over four syncs, and {2, 1} alternates ._._. {0, 0} still makes one normal and one
  // long try. With three failures, the fourth sync succeeds.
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
