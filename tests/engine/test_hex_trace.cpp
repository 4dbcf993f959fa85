#include <gtest/gtest.h>

#include <thread>

#include "support/capture_output.h"
#include "engine/loader/esp_loader.h"
#include "engine/loader/hex.h"
#include "support/fake_port.h"

namespace tovask {
namespace {

TEST(Hexify, CaseAndEmpty) {
  EXPECT_EQ(hexify(Bytes{0x01, 0xAB}), "01AB");
  EXPECT_EQ(hexify(Bytes{0x01, 0xAB}, false), "01ab");
  EXPECT_EQ(hexify(Bytes{}), "");
}

TEST(ReprBytes, PrintableAndEscaped) {
  EXPECT_EQ(repr_bytes(Bytes{'O', 'H', 'A', 'I', '\n', 0x00, '\'', '\\', 0xC0}), "b'OHAI\\n\\x00\\'\\\\\\xc0'");
}

TEST(HexFormatter, SixteenBytesStayOnOneLine) {
  Bytes b(16, 0x41);
  EXPECT_EQ(HexFormatter(b).str(), "41414141414141414141414141414141");
}

TEST(HexFormatter, SeventeenBytesSplitIntoPaddedDumpLines) {
  Bytes b;
  for (int i = 0; i < 16; ++i) b.push_back(static_cast<std::uint8_t>('a' + i));
  b.push_back(0x0A);
  EXPECT_EQ(HexFormatter(b).str(),
            "\n    6162636465666768 696a6b6c6d6e6f70 | abcdefghijklmnop"
            "\n    0a                                | .");
  EXPECT_EQ(HexFormatter(b, false).str(), hexify(b, false));
}

TEST(Trace, FirstEntryOfAConnectionShowsZeroDelta) {
  testing::CaptureOutput out;
  auto port = std::make_shared<testing::FakePort>();
  ESPLoader loader(port, 115200, true);
  loader.write(Bytes{0x01});
  EXPECT_EQ(out.text().rfind("TRACE +0.000 Write 3 bytes: c001c0\n", 0), 0u) << out.text();
}

TEST(Trace, DisabledTraceFormatsNothing) {
  testing::CaptureOutput out;
  auto port = std::make_shared<testing::FakePort>();
  ESPLoader loader(port, 115200, false);
  loader.write(Bytes{0x01});
  EXPECT_EQ(out.text(), "");
}

TEST(OutputSink, ConcurrentWritersAndReplacementAreSafe) {
  testing::CaptureOutput out;
  std::thread writer([] {
    for (int i = 0; i < 2000; ++i) output::write("x");
  });
  for (int i = 0; i < 200; ++i) {
    testing::CaptureOutput nested;
  }
  writer.join();
  SUCCEED();
}

}  // namespace
}  // namespace tovask
