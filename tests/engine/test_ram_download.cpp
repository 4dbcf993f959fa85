/*
 * Checks how a chip object uploads a stub loader into RAM through a fake ROM: the mem-begin, block
 * and mem-finish requests it sends, the greeting it then waits for, and how each failure is
 * reported. Requests are picked out of the fake port's log by opcode and their payloads compared
 * as little-endian words. Further cases cover the ESP32 status-byte length, the StubStartError
 * that separates a started but silent stub from a failed upload, and the check that refuses loads
 * over the running stub's own regions in memory.
 */
#include <gtest/gtest.h>

#include "support/capture_output.h"
#include "engine/loader/chip_esp32.h"
#include "engine/loader/chip_esp8266.h"
#include "engine/loader/errors.h"
#include "engine/loader/stub_loaders.h"
#include "engine/loader/stub_start_error.h"
#include "support/expect_fatal.h"
#include "support/fake_rom.h"

namespace tovask {
namespace {

using tovask::testing::thrown_text;

using testing::FakePort;
using testing::FakeRom;

// Keeps packets of at least 8 bytes whose byte 1 equals op; shorter packets, such as
// acknowledgements, are skipped.
std::vector<Bytes> requests_with_op(const FakePort& port, std::uint8_t op) {
  std::vector<Bytes> out;
  for (auto& r : port.requests())
    if (r.size() >= 8 && r[1] == op) out.push_back(r);
  return out;
}

// The fill bytes 0x11 and 0x22 tell text blocks from data blocks. The entry is 4 bytes past
// text_start, so the finish request shows which of the two was sent.
StubRecord test_record(std::size_t text_len, std::size_t data_len) {
  StubRecord r;
  r.text = Bytes(text_len, 0x11);
  r.text_start = 0x40100000;
  r.data = Bytes(data_len, 0x22);
  r.data_start = 0x3FFE8000;
  r.entry = 0x40100004;
  return r;
}

TEST(RunStub, UploadsBlocksStartsAndHandsOver) {
  testing::CaptureOutput out;
  FakeRom rom;
  rom.extra[0x06] = {};  // a ROM that jumps without answering; the greeting comes later
  rom.late[0x06] = {to_bytes("OHAI")};
  ESP8266ROM chip(rom.port);
  // 6145 bytes of text and no data: one full block of 0x1800 = 6144 bytes plus a 1-byte block.
  StubRecord record = test_record(6145, 0);
  auto stub = chip.run_stub(&record);
  EXPECT_EQ(out.text(), "Uploading stub...\nRunning stub...\nStub running...\n");
  EXPECT_TRUE(stub->IS_STUB());
  EXPECT_EQ(stub->CHIP_NAME(), "ESP8266");
  EXPECT_EQ(stub->FLASH_WRITE_SIZE(), 0x4000u);
  EXPECT_EQ(stub->port(), rom.port);

  auto begins = requests_with_op(*rom.port, 0x05);
  ASSERT_EQ(begins.size(), 2u);
  // A mem-begin payload is size, block count, block size and address: 6145 bytes in 2 blocks at
  // the text start. The empty data segment still gets its own begin, with zero size and zero
  // blocks.
  EXPECT_EQ(Bytes(begins[0].begin() + 8, begins[0].end()), pack_u32le({6145, 2, 0x1800, 0x40100000}));
  EXPECT_EQ(Bytes(begins[1].begin() + 8, begins[1].end()), pack_u32le({0, 0, 0x1800, 0x3FFE8000}));
  auto blocks = requests_with_op(*rom.port, 0x07);
  ASSERT_EQ(blocks.size(), 2u);
  // A block request is the 8-byte header, a 16-byte block header and the data; the last block
  // carries the single leftover byte.
  EXPECT_EQ(blocks[0].size(), 8u + 16u + 6144u);
  EXPECT_EQ(blocks[1].size(), 8u + 16u + 1u);
  EXPECT_EQ(get_u32le(blocks[1], 12), 1u);                          // sequence
  EXPECT_EQ(get_u32le(blocks[1], 4), ESPLoader::checksum(Bytes{0x11}));  // checksum field
  auto finish = requests_with_op(*rom.port, 0x06);
  ASSERT_EQ(finish.size(), 1u);
  // A flag word of 0 followed by the entry address, whereas a finish without an entry sends 1 and
  // 0 (see MemFinish below).
  EXPECT_EQ(Bytes(finish[0].begin() + 8, finish[0].end()), pack_u32le({0, 0x40100004}));
}

TEST(RunStub, Esp32StubUsesTwoStatusBytes) {
  testing::CaptureOutput out;
  // The ESP32 ROM answers with four status bytes, so the mem-finish answer below carries four
  // zeros before the greeting.
  FakeRom rom(4);
  rom.extra[0x06] = {FakePort::response(0x06, 0, Bytes{0, 0, 0, 0}), to_bytes("OHAI")};
  ESP32ROM chip(rom.port);
  StubRecord record = test_record(16, 16);
  auto stub = chip.run_stub(&record);
  EXPECT_EQ(stub->STATUS_BYTES_LENGTH(), 2u);
  EXPECT_EQ(stub->CHIP_NAME(), "ESP32");
}

TEST(RunStub, WrongGreetingAndRefusals) {
  testing::CaptureOutput out;
  FakeRom rom;
  // "OHAI!" has one byte too many and is refused with the received bytes shown. The retry on the
  // same chip then succeeds.
  rom.extra[0x06] = {FakePort::response(0x06, 0, Bytes{0, 0}), to_bytes("OHAI!")};
  ESP8266ROM chip(rom.port);
  StubRecord record = test_record(4, 4);
  EXPECT_FATAL(chip.run_stub(&record), "Failed to start stub. Unexpected response: b'OHAI!'");
  rom.extra[0x06] = {FakePort::response(0x06, 0, Bytes{0, 0}), to_bytes("OHAI")};
  auto stub = chip.run_stub(&record);
  // A running stub refuses to load another stub.
  EXPECT_FATAL(stub->run_stub(), "Not possible for a stub to load another stub (memory likely to overlap.)");
}

TEST(RunStub, NoGreetingTimesOut) {
  testing::CaptureOutput out;
  FakeRom rom;
  // With neither an answer nor a late greeting, waiting for the greeting times out.
  rom.extra[0x06] = {};
  ESP8266ROM chip(rom.port);
  StubRecord record = test_record(4, 0);
  EXPECT_FATAL(chip.run_stub(&record), "Timed out waiting for packet header");
}

// A stub that was started but did not come up is told apart from a failed upload: only the
// first is worth a reset into the ROM loader. The error's text stays the run's usual one.
TEST(RunStub, AStartedStubThatDoesNotComeUpIsTellable) {
  struct Case {
    std::uint8_t op;
    std::vector<Bytes> answers;
    std::string message;
    std::string failure;  // empty: not a StubStartError
  };
  // A garbled or missing greeting is a StubStartError carrying a short failure description. A
  // refused RAM write (status 1, 5) is a plain FatalError, so its failure stays empty.
  const Case cases[] = {
      {0x06, {FakePort::response(0x06, 0, Bytes{0, 0}), to_bytes("OHAi")},
       "Failed to start stub. Unexpected response: b'OHAi'", "a garbled greeting (b'OHAi')"},
      {0x06, {}, "Timed out waiting for packet header", "no greeting (Timed out waiting for packet header)"},
      {0x07, {FakePort::response(0x07, 0, Bytes{1, 5})}, "Failed to write to target RAM (result was 0105)", ""},
  };
  for (const Case& c : cases) {
    testing::CaptureOutput out;
    FakeRom rom;
    rom.extra[c.op] = c.answers;
    ESP8266ROM chip(rom.port);
    StubRecord record = test_record(4, 0);
    std::string message, failure;
    // The StubStartError handler comes first, so that error is recorded with its failure text; any
    // other FatalError yields only its message.
    try {
      chip.run_stub(&record);
    } catch (const StubStartError& e) {
      message = e.what();
      failure = e.failure();
    } catch (const FatalError& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(failure, c.failure) << c.message;
  }
}

TEST(MemFinish, FlagWithoutEntryAndStubErrorsPass) {
  FakeRom rom;
  ESP8266ROM chip(rom.port);
  // Without an entry, mem_finish sends flag 1 and entry 0.
  chip.mem_finish();
  const Bytes request = rom.port->requests().back();
  EXPECT_EQ(Bytes(request.begin() + 8, request.end()), pack_u32le({1, 0}));

  // Status bytes 1, 2 report a failure. The ROM chip ignores it on mem_finish with an entry, while
  // the stub loader raises FatalError for the same answer.
  rom.extra[0x06] = {FakePort::response(0x06, 0, Bytes{1, 2})};
  EXPECT_NO_THROW(chip.mem_finish(0x40100000));  // ROM: failure ignored
  ESP8266StubLoader stub(chip);
  EXPECT_THROW(stub.mem_finish(0x40100000), FatalError);
}

}  // namespace
}  // namespace tovask

namespace tovask {
namespace {

// The records the engine uploads by default are the ones the resident-range check guards:
// a load touching either region of the running stub is refused before anything is sent,
// one that ends where a region starts is accepted.
template <class Chip>
void resident_regions_are_the_default_records(std::size_t rom_status_bytes) {
  testing::CaptureOutput out;
  FakeRom rom(rom_status_bytes);
  // The mem-finish answer uses this ROM's own status width and is followed by the greeting.
  rom.extra[0x06] = {FakePort::response(0x06, 0, Bytes(rom_status_bytes, 0)), to_bytes("OHAI")};
  Chip chip(rom.port);
  // STUB_CODE gives the default record, and run_stub() without a record uploads the default, so
  // the regions checked below are the ones just loaded.
  const StubRecord* record = chip.STUB_CODE();
  ASSERT_NE(record, nullptr);
  ASSERT_TRUE(record->text && record->data);
  auto stub = chip.run_stub();
  rom.status = Bytes{0, 0};  // the stub answers with two status bytes
  struct Region {
    std::uint32_t start, size;
  };
  for (Region region : {Region{record->data_start, static_cast<std::uint32_t>(record->data->size())},
                        Region{record->text_start, static_cast<std::uint32_t>(record->text->size())}}) {
    // Clearing the write log lets the check below show that a refused load sent nothing.
    rom.port->written.clear();
    char expected[80];
    std::snprintf(expected, sizeof expected, "Software loader is resident at 0x%08x-0x%08x.", region.start,
                  region.start + region.size);
    // The 0x10-byte load starts at the region's last byte, overlapping it by one byte. The message
    // is matched as a prefix by rfind at position 0.
    const std::string error = thrown_text([&] { stub->mem_begin(0x10, 1, 0x1800, region.start + region.size - 1); });
    EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
    EXPECT_TRUE(rom.port->written.empty());
    // The 0x10-byte load starting 0x10 below the region ends exactly where the region starts, and
    // it is accepted.
    EXPECT_NO_THROW(stub->mem_begin(0x10, 1, 0x1800, region.start - 0x10));
  }
}

TEST(StubRecords, ResidentCheckGuardsTheDefaultRecordsOfBothFamilies) {
  // The ESP8266 ROM answers with two status bytes and the ESP32 ROM with four.
  resident_regions_are_the_default_records<ESP8266ROM>(2);
  resident_regions_are_the_default_records<ESP32ROM>(4);
}

}  // namespace
}  // namespace tovask
