// The progress events the loader sends, placed among the requests the board received: each
// stage starts at 0 and counts work only after the board has answered for it.
#include <gtest/gtest.h>

#include <functional>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "engine/loader/chip_esp8266.h"
#include "engine/loader/stub_loaders.h"
#include "support/capture_output.h"
#include "support/fake_rom.h"
#include "support/record_progress.h"

namespace tovask {
namespace {

using testing::FakePort;
using testing::FakeRom;
using testing::RecordProgress;

// The log as one line: events as "stage done/total", requests the board answered as "req <op>"
// (a read-back acknowledgement as "ack").
std::string render(const std::vector<RecordProgress::Entry>& log) {
  std::string text;
  for (const auto& e : log) {
    if (!text.empty()) text += " | ";
    // Entries without a marker are progress events, and entries with one are the request markers
    // added by the responder. Both kinds are rendered in the order they were logged.
    text += e.marker.empty() ? fmt::format("{} {}/{}", stage_name(e.event.stage), e.event.done, e.event.total)
                             : e.marker;
  }
  return text;
}

// One-shot OpenSSL MD5 of the data, 16 bytes. The read-back case sends it after the data blocks.
Bytes md5(const Bytes& data) {
  Bytes d(16);
  unsigned len = 0;
  EVP_Digest(data.data(), data.size(), d.data(), &len, EVP_md5(), nullptr);
  return d;
}

// One scenario: a name for the trace, the loader call to run against a fake ROM, and the expected
// rendered log.
struct Case {
  const char* name;
  std::function<void(FakeRom&)> run;
  const char* log;
};

const Case kCases[] = {
    {"connect", [](FakeRom& rom) { ESP8266ROM(rom.port).connect(ResetMode::no_reset); },
     "connecting 0/0 | req 08 | connecting 0/0"},
    {"stub upload",
     [](FakeRom& rom) {
       rom.extra[ESPLoader::ESP_MEM_END] = {};  // the ROM jumps without answering; the greeting follows
       rom.late[ESPLoader::ESP_MEM_END] = {to_bytes("OHAI")};
       StubRecord record;
       // One byte more than a RAM block, so the text goes up as 6144 bytes and then 1. With the 4
       // data bytes the total is 6145 + 4 = 6149, matching the counts in the expected log.
       record.text = Bytes(ESPLoader::ESP_RAM_BLOCK + 1, 0x11);
       record.text_start = 0x40100000;
       record.data = Bytes(4, 0x22);
       record.data_start = 0x3FFE8000;
       record.entry = 0x40100000;
       ESP8266ROM(rom.port).run_stub(&record);
     },
     "uploading stub 0/6149 | req 05 | req 07 | uploading stub 6144/6149 | req 07 | uploading stub 6145/6149 | "
     "req 05 | req 07 | uploading stub 6149/6149 | req 06"},
    {"erase region",
     [](FakeRom& rom) {
       ESP8266ROM chip(rom.port);
       // Starting at 0x1000, 0x2000 bytes are erased, so the stage total is 8192.
       ESP8266StubLoader(chip).erase_region(0x1000, 0x2000);
     },
     "erasing 0/8192 | req d1 | erasing 8192/8192"},
    {"erase whole chip",
     [](FakeRom& rom) {
       ESP8266ROM chip(rom.port);
       // A whole-chip erase has no size to count, so it reports 0/0 before and after.
       ESP8266StubLoader(chip).erase_flash();
     },
     "erasing 0/0 | req d0 | erasing 0/0"},
    {"ROM erases when a write begins",
     [](FakeRom& rom) { ESP8266ROM(rom.port).flash_begin(5000, 0); },
     "erasing 0/5000 | req 02 | erasing 5000/5000"},
    {"digest of written flash",
     [](FakeRom& rom) {
       // A 32-character hex digest followed by two zero status bytes forms the answer to the MD5
       // request.
       Bytes answer = to_bytes("0123456789abcdef0123456789abcdef");
       append(answer, Bytes{0, 0});
       rom.extra[ESPLoader::ESP_SPI_FLASH_MD5] = {FakePort::response(ESPLoader::ESP_SPI_FLASH_MD5, 0, answer)};
       ESP8266ROM chip(rom.port);
       ESP8266StubLoader(chip).flash_md5sum(0, 4096);
     },
     "verifying 0/4096 | req 13 | verifying 4096/4096"},
    {"read-back",
     [](FakeRom& rom) {
       // 0x2800 = 10240 bytes arrive as raw blocks of at most 0x1000 bytes (4096, 4096, 2048).
       // Each block is followed by a short packet from the loader, logged as "ack".
       const Bytes data(0x2800, 0x5A);
       // The first packet answers the read command itself with two zero status bytes.
       std::vector<Bytes> answer{FakePort::response(ESPLoader::ESP_READ_FLASH, 0, Bytes{0, 0})};
       for (std::size_t at = 0; at < data.size(); at += 0x1000) {
         answer.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at),
                             data.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(at + 0x1000, data.size())));
       }
       answer.push_back(md5(data));
       rom.extra[ESPLoader::ESP_READ_FLASH] = answer;
       ESP8266ROM chip(rom.port);
       ESP8266StubLoader(chip).read_flash(0, 0x2800);
     },
     "req d2 | reading 0/10240 | reading 4096/10240 | ack | reading 8192/10240 | ack | reading 10240/10240 | ack"},
};

// The fake's responder is wrapped so that each request leaves a marker in the same log as the
// progress events, just before it is answered.
TEST(ProgressEvents, EachStageCountsOnlyAnsweredWork) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::CaptureOutput out;
    RecordProgress progress;
    FakeRom rom;
    auto answer = rom.port->responder;
    rom.port->responder = [&progress, answer](const Bytes& request) {
      // Packets under 8 bytes are logged as acknowledgements. For longer ones, byte 1 is the
      // opcode, printed as two hex digits.
      progress.mark(request.size() < 8 ? std::string("ack") : fmt::format("req {:02x}", request[1]));
      return answer(request);
    };
    c.run(rom);
    EXPECT_EQ(render(progress.log()), c.log);
    // Besides the exact log, the events alone must pass the stage rules; an empty string means no
    // rule was broken.
    EXPECT_EQ(testing::check_stage_rules(progress.events()), "");
  }
}

// Hand-made event lists show each rule check_stage_rules reports: a stage starts at 0, done never
// decreases or passes total, and a stage must reach its total before another begins. The first
// list is valid, including a repeated 0/0 stage.
TEST(ProgressEvents, TheStageRulesCatchBrokenSequences) {
  using S = ProgressStage;
  struct Rule {
    std::vector<ProgressEvent> events;
    const char* broken;
  };
  const Rule rules[] = {
      {{{S::writing, 0, 10}, {S::writing, 10, 10}, {S::verifying, 0, 0}, {S::verifying, 0, 0}}, ""},
      {{{S::writing, 5, 10}, {S::writing, 10, 10}}, "event 0 (writing 5/10): a stage starts above 0"},
      {{{S::writing, 0, 10}, {S::writing, 6, 10}, {S::writing, 4, 10}}, "event 2 (writing 4/10): done goes back"},
      {{{S::writing, 0, 10}, {S::writing, 11, 10}}, "event 1 (writing 11/10): done passes the total"},
      {{{S::writing, 0, 10}, {S::writing, 9, 10}, {S::verifying, 0, 0}},
       "event 1 (writing 9/10): a stage ends short of its total"},
  };
  for (const Rule& r : rules) EXPECT_EQ(testing::check_stage_rules(r.events), r.broken);
}

}  // namespace
}  // namespace tovask
