/*
 * Checks the byte-to-text helpers (hexify, repr_bytes, HexFormatter), the loader's trace lines,
 * and swapping output sinks while another thread writes. The trace tests build an ESPLoader over a
 * FakePort with trace on or off and read what CaptureOutput collected. The sink test counts every
 * written piece across the captured text and all replacement sinks, so loss or duplication during
 * a swap shows up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/capture_output.h"
#include "engine/loader/esp_loader.h"
#include "engine/common/hex.h"
#include "support/fake_port.h"

namespace tovask {
namespace {

// Uppercase by default, lowercase with false; no bytes give an empty string.
TEST(Hexify, CaseAndEmpty) {
  EXPECT_EQ(hexify(Bytes{0x01, 0xAB}), "01AB");
  EXPECT_EQ(hexify(Bytes{0x01, 0xAB}, false), "01ab");
  EXPECT_EQ(hexify(Bytes{}), "");
}

TEST(ReprBytes, PrintableAndEscaped) {
  // Printable bytes stay as they are. Newline, NUL, the single quote and the backslash are
  // escaped, and high bytes become lowercase \x escapes, with the whole result wrapped in b'...'.
  EXPECT_EQ(repr_bytes(Bytes{'O', 'H', 'A', 'I', '\n', 0x00, '\'', '\\', 0xC0}), "b'OHAI\\n\\x00\\'\\\\\\xc0'");
}

TEST(HexFormatter, SixteenBytesStayOnOneLine) {
  Bytes b(16, 0x41);
  // Up to 16 bytes print as plain hex on one line.
  EXPECT_EQ(HexFormatter(b).str(), "41414141414141414141414141414141");
}

TEST(HexFormatter, SeventeenBytesSplitIntoPaddedDumpLines) {
  Bytes b;
  for (int i = 0; i < 16; ++i) b.push_back(static_cast<std::uint8_t>('a' + i));
  b.push_back(0x0A);
  // Past 16 bytes, each line starts with a newline and four spaces, shows two groups of 8 bytes
  // and then the text after '|'. Unprintable bytes show as '.', and a short last line is padded so
  // its '|' lines up.
  EXPECT_EQ(HexFormatter(b).str(),
            "\n    6162636465666768 696a6b6c6d6e6f70 | abcdefghijklmnop"
            "\n    0a                                | .");
  // false turns off the dump layout, leaving plain lowercase hex.
  EXPECT_EQ(HexFormatter(b, false).str(), hexify(b, false));
}

TEST(Trace, FirstEntryOfAConnectionShowsZeroDelta) {
  testing::CaptureOutput out;
  auto port = std::make_shared<testing::FakePort>();
  ESPLoader loader(port, 115200, true);
  loader.write(Bytes{0x01});
  // The one data byte goes out framed by 0xC0 on both sides, three bytes in all, and the first
  // trace entry shows a +0.000 delta.
  EXPECT_EQ(out.text().rfind("TRACE +0.000 Write 3 bytes: c001c0\n", 0), 0u) << out.text();
}

TEST(Trace, DisabledTraceFormatsNothing) {
  testing::CaptureOutput out;
  auto port = std::make_shared<testing::FakePort>();
  ESPLoader loader(port, 115200, false);
  loader.write(Bytes{0x01});
  EXPECT_EQ(out.text(), "");
}

// Sinks replaced while another thread writes: every piece lands in exactly one of them.
TEST(OutputSink, ConcurrentWritersAndReplacementLoseAndDoubleNothing) {
  struct CountingSink : OutputSink {
    // Counted atomically, because the writer thread reaches the sink while the main thread reads
    // the totals.
    void write(std::string_view text) override { pieces += std::count(text.begin(), text.end(), 'x'); }
    void flush() override {}
    std::atomic<long> pieces{0};
  };
  constexpr int kPieces = 2000;
  testing::CaptureOutput out;
  std::vector<std::shared_ptr<CountingSink>> replacements;
  std::thread writer([] {
    // Each write is a single 'x', so every landed character is one piece.
    for (int i = 0; i < kPieces; ++i) output::write("x");
  });
  for (int i = 0; i < 200; ++i) {
    replacements.push_back(std::make_shared<CountingSink>());
    // install returns the sink it replaced, which is put straight back; output alternates between
    // the capture and a new counting sink 200 times while the writer runs.
    auto previous = output::install(replacements.back());
    output::install(previous);
  }
  writer.join();
  const std::string captured = out.text();
  long landed = static_cast<long>(std::count(captured.begin(), captured.end(), 'x'));
  for (const auto& sink : replacements) landed += sink->pieces;
  // The captured text and all replacement sinks together must hold exactly 2000 pieces: none lost
  // and none counted twice.
  EXPECT_EQ(landed, kPieces);
  EXPECT_EQ(captured.find_first_not_of('x'), std::string::npos) << "something else was written";
}

}  // namespace
}  // namespace tovask
