/*
 * Exercises ESPLoader's request and response layer against a FakePort. It covers the checksum and
 * size helpers, request encoding, the search for a matching response, timeout handling,
 * family-specific status-byte checks and the capability table of ROM and stub loaders. The fixture
 * gives every test a fresh FakePort. Tests queue responses with feed or feed_packet before the
 * call that reads them, then inspect requests(), written, lines and the recorded timeouts to see
 * what the loader sent.
 */
#include <gtest/gtest.h>

#include "support/capture_output.h"
#include "engine/loader/capability_guards.h"
#include "engine/loader/stub_loaders.h"
#include "engine/loader/chip_esp32.h"
#include "engine/loader/chip_esp8266.h"
#include "engine/loader/errors.h"
#include "support/expect_fatal.h"
#include "support/fake_port.h"

namespace tovask {
namespace {

using tovask::testing::thrown_text;

using testing::FakePort;

struct CommandFixture : ::testing::Test {
  std::shared_ptr<FakePort> port = std::make_shared<FakePort>();
};

// The checksum starts from 0xEF and XORs in every byte: 0x61 ^ 0x62 ^ 0x63 is 0x60, and 0xEF ^
// 0x60 is 0x8F. With no bytes the seed is returned as it is.
TEST(Checksum, XorsIntoMagic) {
  EXPECT_EQ(ESPLoader::checksum(Bytes{}), 0xEF);
  EXPECT_EQ(ESPLoader::checksum(to_bytes("abc")), 0x8F);
}

TEST(Helpers, TimeoutPerMbDivRoundupPadTo) {
  // The result scales the per-megabyte seconds by the size in millions of bytes, with a floor. 30
  // × 0.05 would be 1.5, yet 3 is expected, and 8 × 16.777216 gives 134.217728.
  EXPECT_DOUBLE_EQ(timeout_per_mb(30, 50000), 3);
  EXPECT_DOUBLE_EQ(timeout_per_mb(30, 1000000), 30);
  EXPECT_NEAR(timeout_per_mb(8, 16777216), 134.217728, 1e-9);
  EXPECT_EQ(div_roundup(6144, 6144), 1u);
  EXPECT_EQ(div_roundup(6145, 6144), 2u);
  // Rounding 0xFFFFFFFF up by 2 must not overflow a 32-bit sum, and the answer is 0x80000000.
  EXPECT_EQ(div_roundup(0xFFFFFFFF, 2), 0x80000000u);
  // Padding fills with 0xFF unless a fill byte is given, and an empty or already aligned input
  // comes back unchanged.
  EXPECT_EQ(pad_to(Bytes{1, 2, 3}, 4), (Bytes{1, 2, 3, 0xFF}));
  EXPECT_EQ(pad_to(Bytes{1, 2, 3, 4}, 4), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(pad_to(Bytes{}, 4, 0), Bytes{});
}

TEST_F(CommandFixture, ReadRegMatchesWireExample) {
  ESPLoader loader(port);
  // A complete response between 0xC0 delimiters: direction 1, opcode 0x0A, length 2, the value
  // 0x00062000 little-endian, then two zero status bytes.
  port->feed(Bytes{0xC0, 0x01, 0x0A, 0x02, 0x00, 0x00, 0x20, 0x06, 0x00, 0x00, 0x00, 0xC0});
  EXPECT_EQ(loader.read_reg(0x60000078), 0x00062000u);
  ASSERT_EQ(port->requests().size(), 1u);
  // The request carries direction 0, opcode 0x0A, length 4, a zero checksum word and the address
  // 0x60000078 little-endian.
  EXPECT_EQ(port->requests()[0], (Bytes{0x00, 0x0A, 0x04, 0x00, 0, 0, 0, 0, 0x78, 0x00, 0x00, 0x60}));
}

TEST_F(CommandFixture, SkipsUnrelatedPacketsUntilTheMatch) {
  ESPLoader loader(port);
  port->feed_packet(FakePort::response(0x08, 0, Bytes{0, 0}));  // other opcode
  port->feed_packet(Bytes{0x01, 0x0A, 0x00});                    // too short
  port->feed_packet(Bytes{});                                    // empty
  port->feed_packet(Bytes{0x00, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0});   // a request, not a response
  port->feed_packet(FakePort::response(0x0A, 0x1234, Bytes{0, 0}));
  // Only a packet with direction 1, the sent opcode and enough bytes counts, so the four queued
  // before it are skipped.
  EXPECT_EQ(loader.read_reg(0), 0x1234u);
}

TEST_F(CommandFixture, GivesUpAfterAHundredPackets) {
  ESPLoader loader(port);
  // A hundred unrelated packets exhaust the search, so the matching packet queued after them is
  // never reached.
  for (int i = 0; i < 100; ++i) port->feed_packet(FakePort::response(0x08, 0, Bytes{0, 0}));
  port->feed_packet(FakePort::response(0x0A, 0, Bytes{0, 0}));
  EXPECT_FATAL(loader.read_reg(0), "Response doesn't match request");
}

TEST_F(CommandFixture, NoOpcodeSendsNothingAndTakesAnyResponse) {
  ESPLoader loader(port);
  port->feed_packet(FakePort::response(0x42, 7, Bytes{1}));
  // Without an opcode nothing is written, and the first response is returned whatever its opcode.
  auto r = loader.command();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->value, 7u);
  EXPECT_TRUE(port->written.empty());
}

TEST_F(CommandFixture, TimeoutCappedAppliedAndRestored) {
  testing::CaptureOutput out;
  port->set_read_timeout(5.0);
  // The third argument turns on the trace line checked below.
  ESPLoader loader(port, 115200, true);
  port->timeouts_set.clear();
  // A 503.3 s request is applied as 240 s and the earlier 5 s is put back afterwards, hence two
  // recorded settings. With no response wanted, the result is empty.
  EXPECT_FALSE(loader.command(0x0A, Bytes{}, 0, false, 503.3));
  ASSERT_EQ(port->timeouts_set.size(), 2u);
  EXPECT_EQ(port->timeouts_set[0], Timeout(240.0));
  EXPECT_EQ(port->read_timeout(), Timeout(5.0));
  EXPECT_NE(out.text().find("command op=0x0a data len=0 wait_response=0 timeout=503.300 data="), std::string::npos);

  // Restored on errors too.
  EXPECT_THROW(loader.command(0x0A, Bytes{}, 0, true, 1), FatalError);
  EXPECT_EQ(port->read_timeout(), Timeout(5.0));
}

TEST_F(CommandFixture, StatusCheckPerFamily) {
  ESP32ROM esp32(port);
  port->feed_packet(FakePort::response(0x09, 0, Bytes{0, 0}));
  // The ESP32 ROM expects four status bytes, so a two-byte status fails there while the ESP8266
  // accepts it.
  EXPECT_FATAL(esp32.write_reg(1, 2), "Failed to write target memory. Only got 2 byte status response.");
  ESP8266ROM esp8266(port);
  port->feed_packet(FakePort::response(0x09, 0x55, Bytes{0, 0}));
  EXPECT_EQ(esp8266.write_reg(1, 2).value, 0x55u);

  port->feed_packet(FakePort::response(0x09, 0x66, Bytes{0, 0, 0, 0}));
  auto r = esp32.write_reg(1, 2);
  // Exactly four bytes are all status, which leaves no payload.
  EXPECT_FALSE(r.has_payload());
  EXPECT_EQ(r.value, 0x66u);

  Bytes long_data(36, 0xAA);
  std::fill(long_data.end() - 4, long_data.end(), 0);
  port->feed_packet(FakePort::response(0x09, 0, long_data));
  // Of the 36 bytes the last four are status, so 32 remain as payload.
  EXPECT_EQ(esp32.write_reg(1, 2).payload, Bytes(32, 0xAA));

  port->feed_packet(FakePort::response(0x09, 0, Bytes{0x01, 0x05}));
  // A first status byte of 1 means failure, and the message shows both status bytes in hex.
  EXPECT_FATAL(esp8266.write_reg(1, 2), "Failed to write target memory (result was 0105)");
}

TEST_F(CommandFixture, WriteRegDefaultsAndReadRegRefusal) {
  ESP8266ROM loader(port);
  port->feed_packet(FakePort::response(0x09, 0, Bytes{0, 0}));
  loader.write_reg(0x3FF00000, 0x12345678);
  // The 16 data bytes are the address, the value and the defaulted words 0xFFFFFFFF and 0, each
  // little-endian.
  EXPECT_EQ(port->requests().back(),
            (Bytes{0x00, 0x09, 16, 0, 0, 0, 0, 0, 0x00, 0x00, 0xF0, 0x3F, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF,
                   0xFF, 0, 0, 0, 0}));
  port->feed_packet(FakePort::response(0x0A, 0, Bytes{0x01, 0x07}));
  EXPECT_FATAL(loader.read_reg(0xABC), "Failed to read register address 00000abc (result was 0107)");
  port->feed_packet(FakePort::response(0x0A, 0, Bytes{}));
  // An empty payload carries no status bytes and fails as well.
  EXPECT_THROW(loader.read_reg(0xABC), FatalError);
}

TEST_F(CommandFixture, CapabilityGuardsAndErrorTexts) {
  ESP8266ROM esp8266(port);
  ESP32ROM esp32(port);
  EXPECT_EQ(thrown_text<NotImplementedInROMError>(
                [&] { stub_and_esp32_function_only(esp8266, "change_baud", Capability::change_baud); }),
            "ESP8266 ROM does not support function change_baud.");
  EXPECT_NO_THROW(stub_and_esp32_function_only(esp32, "change_baud", Capability::change_baud));
  EXPECT_THROW(stub_function_only(esp32, "erase_flash"), NotImplementedInROMError);

  // What each loader offers, ROM and stub of both families; the plain detection connection has nothing.
  ESP8266StubLoader stub8266(esp8266);
  ESP32StubLoader stub32(esp32);
  ESPLoader plain(port);
  struct Row {
    const ESPLoader& loader;
    bool deflate, md5, baud, services, run_user_code;
    std::size_t status_bytes;
    std::uint32_t block;
  };
  // The columns are deflate, md5, baud change, flash services, user-code run, status byte count
  // and flash write block size. The stubs use 2 status bytes and 0x4000-byte blocks, and only the
  // ESP8266 stub runs user code.
  for (const Row& row : {Row{esp8266, false, false, false, false, false, 2, 0x400},
                         Row{esp32, true, true, true, false, false, 4, 0x400},
                         Row{stub8266, true, true, true, true, true, 2, 0x4000},
                         Row{stub32, true, true, true, true, false, 2, 0x4000},
                         Row{plain, false, false, false, false, false, 2, 0x400}}) {
    SCOPED_TRACE(std::string(row.loader.CHIP_NAME()) + (row.loader.IS_STUB() ? " stub" : " ROM"));
    EXPECT_EQ(supports(row.loader, Capability::deflate), row.deflate);
    EXPECT_EQ(supports(row.loader, Capability::md5), row.md5);
    EXPECT_EQ(supports(row.loader, Capability::change_baud), row.baud);
    EXPECT_EQ(supports(row.loader, Capability::flash_services), row.services);
    EXPECT_EQ(supports(row.loader, Capability::run_user_code), row.run_user_code);
    EXPECT_EQ(row.loader.STATUS_BYTES_LENGTH(), row.status_bytes);
    EXPECT_EQ(row.loader.FLASH_WRITE_SIZE(), row.block);
  }
  EXPECT_EQ(thrown_text<NotSupportedError>([&] { esp32.chip_id(); }), "Function chip_id is not supported for ESP32.");
}

TEST_F(CommandFixture, ConstructorSetsBaudAndWriteTimeoutOnlyWhereSupported) {
  port->supports_write_timeout = false;
  ESPLoader loader(port, 74880);
  EXPECT_EQ(port->baudrate(), 74880u);
  // The fake reports no write-timeout support, so none is set. The constructor also toggles no
  // lines and writes nothing.
  EXPECT_FALSE(port->write_timeout);
  EXPECT_TRUE(port->lines.empty());
  EXPECT_TRUE(port->written.empty());

  port->refuse_baud = 12345;
  // The driver's own reason, here "refused", is appended to the message.
  EXPECT_FATAL(loader._set_port_baudrate(12345),
               "Failed to set baud rate 12345. The driver may not support this rate. refused");
}

}  // namespace
}  // namespace tovask
