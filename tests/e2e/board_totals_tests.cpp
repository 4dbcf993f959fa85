// A paced board's "totals" log event: the bytes that crossed the line each way and the flash's
// modelled busy time, which the benchmark reads to set its figures against.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/e2e/board_client.h"
#include "tests/e2e/board_log.h"
#include "tests/e2e/board_process.h"
#include "tests/e2e/board_temp_dir.h"

namespace tovask::test {
namespace {

// The number after "key": in a log line, or -1.
long long field(const std::string& line, const std::string& key) {
  const auto at = line.find("\"" + key + "\":");
  if (at == std::string::npos) return -1;
  return std::stoll(line.substr(at + key.size() + 3));
}

TEST(BoardTotals, CountTheLineBothWaysAndTheFlashTimeAtTheReset) {
  struct Case {
    const char* what;
    std::uint8_t op;
    Bytes data;
    long long flash_us;
  };
  const Case cases[] = {
      {"register read", 0x0A, pack_u32le({0x60000078}), 0},
      // One 4 KiB sector erased before the flash begin answers.
      {"flash begin of one sector", 0x02, pack_u32le({4096, 1, 4096, 0x10000}), 45000},
      // A whole aligned 64 KiB block goes with one block erase.
      {"flash begin of one block", 0x02, pack_u32le({65536, 16, 4096, 0x20000}), 150000},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string log = dir.file("board.jsonl");
    BoardProcess board({"--chip", "esp32", "--pace", "--log", log});
    ASSERT_FALSE(board.port().empty());
    Bytes request{0x00, c.op};
    put_u16le(request, static_cast<std::uint16_t>(c.data.size()));
    put_u32le(request, 0);
    append(request, c.data);
    const Bytes sent = slip_encode(request);
    Bytes answer;
    {
      BoardClient client(board.port());
      client.write_raw(sent);
      // The answer is one frame: read until its closing delimiter.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (std::chrono::steady_clock::now() < deadline && (answer.size() < 2 || answer.back() != 0xC0))
        append(answer, client.read_raw(1, 0.2));
      ASSERT_GE(answer.size(), 14u) << c.what;
    }
    // Closing the port resets the board, which writes the totals first.
    std::vector<std::string> totals;
    for (int i = 0; i < 250 && totals.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      totals = board_events(log, "totals");
    }
    ASSERT_FALSE(totals.empty()) << c.what;
    EXPECT_EQ(field(totals.front(), "rx"), static_cast<long long>(sent.size())) << c.what;
    EXPECT_EQ(field(totals.front(), "tx"), static_cast<long long>(answer.size())) << c.what;
    EXPECT_EQ(field(totals.front(), "flash_us"), c.flash_us) << c.what;
    EXPECT_EQ(board.stop(), 0);
  }
}

TEST(BoardTotals, OnlyAPacedBoardWritesThem) {
  TempDir dir;
  const std::string log = dir.file("board.jsonl");
  {
    BoardProcess board({"--chip", "esp8266", "--log", log});
    ASSERT_FALSE(board.port().empty());
    { BoardClient client(board.port()); }
    EXPECT_EQ(board.stop(), 0);
  }
  EXPECT_FALSE(board_events(log, "stop").empty());
  EXPECT_TRUE(board_events(log, "totals").empty());
}

}  // namespace
}  // namespace tovask::test
