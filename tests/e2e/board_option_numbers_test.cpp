// The simulated board's numbers in its options and faults (plain decimal or 0x hex), read in
// process: the values, and each refusal's message as the board prints it.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "sim/board_options.h"

namespace tovask::sim {
namespace {

// Returns the message of the std::invalid_argument that parsing throws, or an empty string when
// the arguments parse, so an accepted case fails its comparison instead of passing silently.
std::string refusal(const std::vector<std::string>& args) {
  try {
    parse_board_options(args);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

TEST(BoardOptionNumbers, ReadDecimalAndHex) {
  // Each value goes through the same number reader: "0x1640EF" is hex, "4096" decimal, and "010"
  // gives 10 because a leading zero does not mean octal.
  const BoardOptions o = parse_board_options({"--jedec-id", "0x1640EF", "--flash-size", "4MB", "--fault",
                                              "flash-fail:0x32100", "--fault", "flash-fail:4096", "--fault",
                                              "drop-answer:010"});
  EXPECT_EQ(o.jedec_id, 0x1640EFu);
  // "4MB" is read in binary units: 4 << 20 = 4194304 bytes.
  EXPECT_EQ(o.flash_size, 4u << 20);
  // The two flash-fail faults keep the order they were given in, whether written in hex or
  // decimal.
  EXPECT_EQ(o.failing_flash, (std::vector<std::uint32_t>{0x32100, 4096}));
  EXPECT_EQ(o.faults.dropped_answers, (std::vector<std::uint64_t>{10}));
}

TEST(BoardOptionNumbers, RefusalsNameTheValue) {
  // A 20-digit decimal overflows before any width check, so it is refused as "not a number", while
  // 0x100000000 parses and is refused for exceeding 32 bits.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--jedec-id", "0xzz"}, "--jedec-id: '0xzz' is not a number"},
      {{"--jedec-id", "+5"}, "--jedec-id: '+5' is not a number"},
      {{"--jedec-id", "0x100000000"}, "--jedec-id: '0x100000000' is larger than 32 bits"},
      {{"--jedec-id", "99999999999999999999"}, "--jedec-id: '99999999999999999999' is not a number"},
      {{"--fault", "flash-fail:0x"}, "fault 'flash-fail:0x': ADDRESS must be a flash address (decimal or 0x hex)"},
      {{"--fault", "flash-fail:0x100000000"},
       "fault 'flash-fail:0x100000000': ADDRESS must be a flash address (decimal or 0x hex)"},
      {{"--fault", "drop-answer:0xq"}, "bad number 'q' in fault 'drop-answer:0xq'"},
      {{"--fault", "drop-answer: 1"}, "bad number ' 1' in fault 'drop-answer: 1'"},
      {{"--fault", "fail:0x100"}, "opcode out of range in fault 'fail:0x100'"},
  };
  for (const auto& c : cases) {
    // The message is streamed with the failing argument so the test output names which case broke.
    EXPECT_EQ(refusal(c.args), c.message) << c.args.back();
  }
}

TEST(BoardOptionNumbers, FuseWordsAreTheChosenFamilysOwn) {
  // "--efuse" is accepted before "--chip", so the word count is checked against the family only
  // after all options are read.
  EXPECT_EQ(parse_board_options({"--efuse", "1,2,3,4,5,6", "--chip", "esp32c3"}).effective_fuses(),
            (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));
  // With no --efuse, an esp32c3 still reports its six fuse words.
  EXPECT_EQ(parse_board_options({"--chip", "esp32c3"}).effective_fuses().size(), 6u);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--chip", "esp32c3", "--efuse", "1,2,3,4,5,6,7"}, "--efuse takes 6 comma-separated words, got 7"},
      {{"--chip", "esp32", "--efuse", "1,2,3,4,5,6"}, "--efuse takes 7 comma-separated words, got 6"},
      {{"--chip", "esp32c3", "--otp", "1,2,3,4"}, "--otp applies to --chip esp8266 (use --efuse for esp32c3)"},
      {{"--efuse", "1,2,3,4,5,6"}, "--efuse applies to --chip esp32 or esp32c3 (use --otp for esp8266)"},
      {{"--chip", "esp32c4"}, "--chip: 'esp32c4' is not esp8266, esp32 or esp32c3"},
      {{"--xtal", "26", "--chip", "esp32c3"}, "--xtal: an esp32c3 runs from a 40 MHz crystal only"},
  };
  // The ESP32 takes seven words and the ESP32-C3 six, so six words on an esp32 are refused as well
  // as seven on an esp32c3.
  for (const auto& c : cases) EXPECT_EQ(refusal(c.args), c.message) << c.args.back();
}

}  // namespace
}  // namespace tovask::sim
