// Numbers read from text: the digit reader both notations share, and the board's plain
// decimal-or-hex notation (the command line's automatic-base notation is in cli/auto_int_test).

#include "engine/common/number_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace tovask {
namespace {

// Largest 64-bit value, 18446744073709551615, so the cases below sit exactly at the edge where one
// more digit overflows.
constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();

// Each case is parsed twice. By default an overflowing value gives no result, while
// Overflow::saturates clamps it to MAX. A bad digit or an empty string fails in both modes, even
// when overflow has already begun.
TEST(NumberText, DigitsOfOneBaseOverflowAsAsked) {
  struct Case {
    const char* digits;
    unsigned base;
    // Expected result without and with saturation; std::nullopt means the text is refused.
    std::optional<std::uint64_t> fails, saturates;
  } cases[] = {
      {"0", 10, 0, 0},
      {"18446744073709551615", 10, MAX, MAX},
      {"18446744073709551616", 10, std::nullopt, MAX},
      {"99999999999999999999999", 10, std::nullopt, MAX},
      {"ffffffffffffffff", 16, MAX, MAX},
      {"FFFFFFFFFFFFFFFF0", 16, std::nullopt, MAX},
      {"99999999999999999999999x", 10, std::nullopt, std::nullopt},  // a bad digit past the overflow
      {"1a", 10, std::nullopt, std::nullopt},
      {"1A", 16, 26, 26},
      {"777", 8, 511, 511},
      {"8", 8, std::nullopt, std::nullopt},
      {"zz", 36, 1295, 1295},
      {"", 10, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // The streamed digits and base name the failing case, since all cases share one test.
    EXPECT_EQ(parse_digits(c.digits, c.base), c.fails) << c.digits << " base " << c.base;
    EXPECT_EQ(parse_digits(c.digits, c.base, Overflow::saturates), c.saturates) << c.digits << " base " << c.base;
  }
}

// Leading zeros stay decimal ("010" is 10). Only a 0x or 0X prefix switches the base. Signs,
// surrounding blanks, 0b and 0o prefixes, and trailing letters are all refused.
TEST(NumberText, HexOrDecimalTakesNoSignBlankOrOtherBase) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> value;
  } cases[] = {
      {"0", 0},          {"010", 10},       {"4096", 4096},     {"0x1000", 4096},  {"0X1f", 31},
      {"0xFFFFFFFFFFFFFFFF", MAX},          {"0x10000000000000000", std::nullopt},
      {"0x", std::nullopt},                 {"0xg", std::nullopt},                {"", std::nullopt},
      {"+1", std::nullopt},                 {"-1", std::nullopt},                 {" 1", std::nullopt},
      {"1 ", std::nullopt},                 {"0b1", std::nullopt},                {"0o7", std::nullopt},
      {"1k", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_hex_or_decimal(c.text), c.value) << "'" << c.text << "'";
  }
  // hex_or_decimal_digits splits off the prefix and picks the base without checking the digits, so
  // "0xzz" still gives "zz" in base 16.
  EXPECT_EQ(hex_or_decimal_digits("0xzz").digits, "zz");
  EXPECT_EQ(hex_or_decimal_digits("0xzz").base, 16u);
  EXPECT_EQ(hex_or_decimal_digits("12").digits, "12");
  EXPECT_EQ(hex_or_decimal_digits("12").base, 10u);
}

}  // namespace
}  // namespace tovask
