// Automatic-base integers, as the command line reads addresses, sizes and baud rates.

#include "engine/cli/auto_int.h"

#include <gtest/gtest.h>

#include <limits>

#include "engine/cli/arg_parser.h"
#include "support/expect_fatal.h"

namespace tovask {
namespace {

using tovask::testing::thrown_text;

// One table row: the text handed to parse_auto_int and the value it must yield, where nullopt
// means the text must be refused.
struct AutoIntCase {
  const char* text;
  std::optional<std::int64_t> value;
};

// The rows run from accepted spellings (a base prefix in either letter case, a sign, surrounding
// whitespace) to refused ones; "00" and "000" are accepted but "010" is not, so a leading zero
// followed by more digits passes only when every digit is zero.
const AutoIntCase AUTO_INT_CASES[] = {
    {"0", 0},
    {"00", 0},
    {"000", 0},
    {"7", 7},
    {"115200", 115200},
    {"0x1C200", 115200},
    {"0X1c200", 115200},
    {"0o17", 15},
    {"0O17", 15},
    {"0b101", 5},
    {"0B101", 5},
    {"+42", 42},
    {"-42", -42},
    {"-0x10", -16},
    {"-0", 0},
    {"  0x10\t", 16},
    {"\n12 ", 12},
    {"010", std::nullopt},  // would read as octal in other notations
    {"0x", std::nullopt},
    {"0o8", std::nullopt},
    {"0b2", std::nullopt},
    {"0xg", std::nullopt},
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"-", std::nullopt},
    {"+-1", std::nullopt},
    {"- 1", std::nullopt},
    {"1 2", std::nullopt},
    {"12abc", std::nullopt},
    {"1_000", std::nullopt},
    {"1.5", std::nullopt},
    {"0x 10", std::nullopt},
    {"ten", std::nullopt},
};

TEST(AutoInt, ReadsEveryBaseAndRefusesEverythingElse) {
  for (const auto& c : AUTO_INT_CASES) {
    // The streamed text names the failing row, since one test walks every row.
    EXPECT_EQ(parse_auto_int(c.text), c.value) << "'" << c.text << "'";
  }
}

// Out-of-range magnitudes saturate at the int64 limits instead of wrapping: 0x10000000000000000 is
// 2^64, one past the unsigned range, and would wrap to 0 if it were not clamped.
TEST(AutoInt, HugeNumbersClampInsteadOfWrapping) {
  EXPECT_EQ(parse_auto_int("0x10000000000000000"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(parse_auto_int("-99999999999999999999999"), std::numeric_limits<std::int64_t>::min());
  // The largest int64 itself is read exactly, not treated as an overflow.
  EXPECT_EQ(parse_auto_int("0x7fffffffffffffff"), std::numeric_limits<std::int64_t>::max());
}

// arg_auto_int checks parse_auto_int's result against 0..0xffffffff and throws ArgumentError with
// a range message for numbers that parse but fall outside, and an "invalid" message for text that
// does not parse.
TEST(AutoInt, ArgAutoIntKeepsToUnsigned32Bits) {
  EXPECT_EQ(arg_auto_int("0xffffffff"), 0xffffffffu);
  EXPECT_EQ(arg_auto_int("0"), 0u);
  // -0x80000000 fits in 32 bits as a signed value, but it is negative, so it still fails the lower
  // bound.
  for (const char* out_of_range : {"-1", "0x100000000", "4294967296", "-0x80000000"}) {
    EXPECT_EQ(thrown_text<ArgumentError>([&] { arg_auto_int(out_of_range); }),
              "value '" + std::string(out_of_range) + "' is outside the range 0 to 0xffffffff")
        << out_of_range;
  }
  EXPECT_EQ(thrown_text<ArgumentError>([] { arg_auto_int("0x1G"); }), "invalid arg_auto_int value: '0x1G'");
}

// parse_decimal_int reads base ten only: "003" is 3 here, while parse_auto_int refuses "010", and
// any base prefix is refused.
TEST(AutoInt, DecimalIntAllowsLeadingZerosButNoPrefix) {
  EXPECT_EQ(parse_decimal_int("003"), 3);
  EXPECT_EQ(parse_decimal_int(" -2 "), -2);
  EXPECT_EQ(parse_decimal_int("0x2"), std::nullopt);
  EXPECT_EQ(parse_decimal_int(""), std::nullopt);
}

}  // namespace
}  // namespace tovask
