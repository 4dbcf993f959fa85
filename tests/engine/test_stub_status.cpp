/*
 * Tests the error text for a failed register write: the status bytes always appear in hex, and the
 * stub's wording is added only when the stub loader receives one of the stub's own failure codes.
 * stub_status_text maps each stub code to its text and gives null for success and ROM codes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/loader/chip_esp8266.h"
#include "engine/loader/stub_loaders.h"
#include "support/expect_fatal.h"
#include "support/fake_port.h"

namespace tovask {
namespace {

using testing::FakePort;
using testing::thrown_text;

// A failed answer keeps the ROM's text; only a failure code of our stub adds its meaning.
TEST(StubStatus, StubFailureCodesAreNamedAfterTheStatusBytes) {
  struct Case {
    bool stub;
    Bytes status;
    std::string text;
  };
  const std::vector<Case> cases{
      {true, {0x01, 0xC2},
       "Failed to write target memory (result was 01C2). The flasher stub reports: checksum does not match the "
       "block's data."},
      {true, {0x01, 0xCF}, "Failed to write target memory (result was 01CF). The flasher stub reports: register "
                           "address refused."},
      {true, {0x01, 0x06}, "Failed to write target memory (result was 0106)"},  // a ROM's code, no words
      {true, {0x01, 0xE7}, "Failed to write target memory (result was 01E7)"},  // no code of ours
      {false, {0x01, 0xC2}, "Failed to write target memory (result was 01C2)"},  // a ROM said it
  };
  for (const Case& c : cases) {
    auto port = std::make_shared<FakePort>();
    ESP8266ROM rom(port);
    ESP8266StubLoader stub(rom);
    // The same reply goes either to the ROM loader or to the stub loader built on it, so the
    // loader is the only thing that differs between cases.
    ESPLoader& loader = c.stub ? static_cast<ESPLoader&>(stub) : rom;
    // The status bytes become the write's reply, so {0x01, 0xC2} shows up in the text as 01C2.
    port->feed_packet(FakePort::response(LOADER_OP_WRITE_REG, 0, c.status));
    EXPECT_EQ(thrown_text([&] { loader.write_reg(0x3FF00000, 1); }), c.text);
  }
}

TEST(StubStatus, EveryFailureCodeOfTheStubHasWords) {
  // Every code from STUB_ERR_UNKNOWN_COMMAND through STUB_ERR_INFLATE_SHORT must have text, while
  // success and a ROM code get null.
  for (unsigned code = STUB_ERR_UNKNOWN_COMMAND; code <= STUB_ERR_INFLATE_SHORT; ++code) {
    EXPECT_NE(stub_status_text(static_cast<std::uint8_t>(code)), nullptr) << std::hex << code;
  }
  EXPECT_EQ(stub_status_text(STUB_OK), nullptr);
  EXPECT_EQ(stub_status_text(LOADER_ROM_BAD_CHECKSUM), nullptr);
}

}  // namespace
}  // namespace tovask
