// write_flash's progress events among the board's answers: a block is counted only after the
// chip has answered for it, so the write's last event (done == total) follows the last answer.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include <fmt/format.h>

#include "cli_test_support.h"
#include "engine/cli/flash_writing.h"
#include "engine/common/md5.h"
#include "engine/loader/stub_loaders.h"
#include "support/capture_output.h"
#include "support/fake_rom.h"
#include "support/record_progress.h"

namespace tovask {
namespace {

using testing::FakePort;
using testing::FakeRom;
using testing::RecordProgress;

TEST(WriteProgress, EachBlockIsCountedAfterItsAnswer) {
  Bytes image(40000);
  std::mt19937 gen(3);
  for (auto& b : image) b = static_cast<std::uint8_t>(gen());
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "plain");
    testing::TempDir dir;
    std::ofstream(dir.path("fw.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    testing::CaptureOutput out;
    RecordProgress progress;
    FakeRom rom;
    const std::string digest = md5_hex(image);
    Bytes md5_answer(digest.begin(), digest.end());
    append(md5_answer, Bytes{0, 0});
    rom.extra[ESPLoader::ESP_SPI_FLASH_MD5] = {FakePort::response(ESPLoader::ESP_SPI_FLASH_MD5, 0, md5_answer)};
    const std::uint8_t data_op = compress ? ESPLoader::ESP_FLASH_DEFL_DATA : ESPLoader::ESP_FLASH_DATA;
    auto answer = rom.port->responder;
    rom.port->responder = [&progress, answer, data_op](const Bytes& request) {
      if (request.size() >= 8 && request[1] == data_op) progress.mark("block answered");
      return answer(request);
    };
    ESP8266ROM rom_chip(rom.port);
    ESP8266StubLoader esp(rom_chip);
    ParsedArgs args;
    args.addr_filename.emplace().push_back({0x10000, OpenFile::open_for_reading(dir.path("fw.bin"))});
    args.flash_mode = "keep";
    args.flash_freq = "keep";
    args.flash_size = "4MB";
    args.compress = compress;
    operations::write_flash(esp, args);

    // The write's events and the answers to its blocks, in the order they happened.
    std::string order;
    std::vector<ProgressEvent> writing;
    for (const auto& entry : progress.log()) {
      if (!entry.marker.empty()) {
        order += "A";
      } else if (entry.event.stage == ProgressStage::writing) {
        order += "W";
        writing.push_back(entry.event);
      }
    }
    // Random data does not shrink: three 16 KiB blocks either way.
    EXPECT_EQ(order, "WAWAWAW") << out.text();
    ASSERT_FALSE(writing.empty());
    EXPECT_EQ(writing.back().done, writing.back().total);
    if (!compress) {
      EXPECT_EQ(writing.back().total, image.size());
      EXPECT_EQ(writing[1].done, 0x4000u);
    }
    EXPECT_EQ(testing::check_stage_rules(progress.events()), "");
    EXPECT_NE(out.text().find("Hash of data verified."), std::string::npos) << out.text();
  }
}

}  // namespace
}  // namespace tovask
