// The board's link behaviour: baud rates, malformed input, silence, injected faults and
// the command log.

#include <gtest/gtest.h>

#include <fstream>

#include "tests/e2e/board_client.h"
#include "tests/e2e/board_process.h"
#include "tests/e2e/board_temp_dir.h"

namespace tovask::test {
namespace {

// Its contents differ per chip: the tests expect 0x00062000 on esp8266 and 0x15122500 on esp32.
constexpr std::uint32_t DATE_REG = 0x60000078;

TEST(BoardLink, BadSetupEndsTheProgramBeforeItNamesAPort) {
  TempDir dir;
  std::string big = dir.file("big.bin");
  // One byte more than 1 MiB, so it cannot fit a 1MB flash.
  write_file(big, Bytes((1u << 20) + 1, 0xFF));
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // Exit status 2 for bad arguments, 1 for flash-file problems (an oversized image or a missing
  // directory); no case names a port.
  const Case cases[] = {
      {{"--chip", "esp99"}, 2},
      {{"--flash-size", "3MB"}, 2},
      {{"--chip", "esp32", "--otp", "1,2,3,4"}, 2},
      {{"--chip", "esp32", "--efuse", "1,2"}, 2},
      {{"--chip", "esp32c3", "--otp", "1,2,3,4"}, 2},
      {{"--chip", "esp32c3", "--efuse", "1,2,3,4,5,6,7"}, 2},
      {{"--jedec-id", "0x1000000"}, 2},
      {{"--fault", "drop-answer:0"}, 2},
      {{"--fault", "explode:1"}, 2},
      {{"--flash"}, 2},
      {{"--flash", big, "--flash-size", "1MB"}, 1},
      {{"--flash", dir.file("missing/dir/flash.bin")}, 1},
  };
  for (const auto& c : cases) {
    BoardProcess board(c.args);
    EXPECT_TRUE(board.port().empty()) << c.args[0];
    EXPECT_EQ(board.stop(), c.status) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
  }
}

TEST(BoardLink, SilentBoardNeverAnswers) {
  BoardProcess board({"--chip", "esp32", "--silent"});
  BoardClient client(board.port());
  client.send(0x08, BoardClient::sync_data());
  // Both requests go out before any read; neither may be answered.
  client.send(0x0A, pack_u32le({DATE_REG}));
  EXPECT_FALSE(client.read_frame(0.3));
}

TEST(BoardLink, MalformedInputIsDroppedAndTheBoardGoesOn) {
  BoardProcess board({"--chip", "esp8266"});
  BoardClient client(board.port());
  client.write_raw(to_bytes("noise before any frame"));
  client.write_raw(Bytes{0xC0, 0xDB, 0x01, 0x02, 0xC0});  // broken escape
  client.write_raw(Bytes{0xC0, 0x00, 0x0A, 0x04, 0xC0});  // shorter than a header
  client.write_raw(Bytes{0xC0, 0x01, 0x0A, 0, 0, 0, 0, 0, 0, 0xC0});  // a response, not a request
  // 70000 bytes, more than the 16-bit length field can announce; the first answer must still
  // belong to `lying`, so none of the inputs above may be answered.
  Bytes huge(70000, 0x00);
  client.send_frame(huge);
  // A header that announces more data than the frame holds is refused, not waited for.
  Bytes lying{0x00, 0x0A, 0xFF, 0xFF, 0, 0, 0, 0};
  append(lying, pack_u32le({DATE_REG}));
  client.send_frame(lying);
  auto refused = client.read_response();
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->data, (Bytes{0x01, 0x05}));
  // After all that input the board still serves a normal register read.
  EXPECT_EQ(client.read_reg(DATE_REG), 0x00062000u);
}

TEST(BoardLink, HostAtAnotherRateIsNotHeardUntilTheRomSyncsToIt) {
  BoardProcess board({"--chip", "esp32"});
  {
    // Opened at 230400 while the ROM listens at 115200.
    BoardClient client(board.port(), B230400);
    client.send(0x0A, pack_u32le({DATE_REG}));
    EXPECT_FALSE(client.read_frame(0.3)) << "answered at the wrong rate";
    client.send(0x08, BoardClient::sync_data());
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(client.read_response()) << "sync answer " << i;
    EXPECT_EQ(client.read_reg(DATE_REG), 0x15122500u);
    // Raise the rate: the answer comes at the old rate, then both sides switch.
    auto changed = client.command(0x0F, pack_u32le({460800, 0}));
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->data, Bytes(4, 0));
    client.set_speed(B460800);
    EXPECT_EQ(client.read_reg(DATE_REG), 0x15122500u);
  }
  // Reset by closing: the ROM listens at 115200 again.
  BoardClient client(board.port(), B115200);
  EXPECT_EQ(client.read_reg(DATE_REG), 0x15122500u);
}

TEST(BoardLink, InjectedFaultsHitTheNamedAnswersAndCommands) {
  // drop-answer and corrupt count answers from 1: of the eight sync answers the second is dropped,
  // and the ninth answer overall is the register read below; fail names an op, 0x09.
  BoardProcess board({"--chip", "esp8266", "--fault", "drop-answer:2", "--fault", "corrupt:9", "--fault", "fail:0x09"});
  BoardClient client(board.port());
  client.send(0x08, BoardClient::sync_data());
  int answers = 0;
  while (client.read_response(0.3)) ++answers;
  EXPECT_EQ(answers, 7) << "the second of eight answers is lost";
  auto corrupted = client.command(0x0A, pack_u32le({DATE_REG}));
  ASSERT_TRUE(corrupted);
  EXPECT_EQ(corrupted->data, (Bytes{0xFF, 0x00})) << "first status byte inverted";
  auto failed = client.command(0x09, pack_u32le({0x3FF00000, 1, 0xFFFFFFFF, 0}));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->data, (Bytes{0x01, 0x06}));
}

TEST(BoardLink, BoardFallsSilentAfterTheGivenNumberOfBytes) {
  BoardProcess board({"--chip", "esp8266", "--fault", "silent-after:30"});
  BoardClient client(board.port());
  // The limit of 30 falls inside the third answer, so that answer never completes within the 0.3 s
  // that `unanswered` waits.
  ASSERT_TRUE(client.command(0x0A, pack_u32le({DATE_REG})));  // 14 bytes
  ASSERT_TRUE(client.command(0x0A, pack_u32le({DATE_REG})));  // 28
  EXPECT_TRUE(client.unanswered(0x0A, pack_u32le({DATE_REG})));
}

TEST(BoardLink, CommandLogHasOneJsonLinePerCommand) {
  TempDir dir;
  std::string log = dir.file("board.jsonl");
  BoardProcess board({"--chip", "esp8266", "--log", log});
  BoardClient client(board.port());
  // The results are ignored; only the log lines these two commands leave matter.
  client.read_reg(DATE_REG);
  client.command(0x02, pack_u32le({0x1000, 4, 0x400, 0x8000}));
  board.stop();
  std::ifstream in(log);
  std::vector<std::string> commands;
  for (std::string line; std::getline(in, line);) {
    EXPECT_EQ(line.front(), '{');
    EXPECT_EQ(line.back(), '}');
    // Only lines with an "op" key count as commands; other JSON lines may appear.
    if (line.find("\"op\"") != std::string::npos) commands.push_back(line);
  }
  ASSERT_EQ(commands.size(), 2u);
  // addr 1610612856 is DATE_REG, 0x60000078, in decimal; len 4 is the one address word.
  EXPECT_NE(commands[0].find(R"("mode":"rom","op":"0x0a","len":4,"addr":1610612856,"status":0)"), std::string::npos)
      << commands[0];
  // Four words make len 16; 0x1000 is 4096 and 0x8000 is 32768.
  EXPECT_NE(commands[1].find(R"("op":"0x02","len":16,"size":4096,"blocks":4,"blocksize":1024,"offset":32768)"),
            std::string::npos)
      << commands[1];
}

}  // namespace
}  // namespace tovask::test
