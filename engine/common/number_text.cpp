/*
 * Parses integers through one shared digit loop. The automatic-base and decimal readers trim
 * blanks, split off a sign and pass the digits to parse_digits with saturation, then clamp the
 * magnitude into the signed range. parse_hex_or_decimal picks its base from a 0x prefix and fails
 * on overflow.
 */
#include "engine/common/number_text.h"

#include <limits>

namespace tovask {
namespace {

constexpr std::string_view BLANKS = " \t\n\v\f\r";

std::string_view trim_blanks(std::string_view text) {
  const auto first = text.find_first_not_of(BLANKS);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(BLANKS) - first + 1);
}

unsigned digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a') + 10;
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A') + 10;
  // 99 is at least any supported base, so a non-digit character fails the d >= base test.
  return 99;
}

std::optional<std::int64_t> apply_sign(bool negative, std::uint64_t magnitude) {
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // A magnitude one past the signed maximum, as in -9223372036854775808, is clamped to the
  // minimum, which is exactly that value.
  if (magnitude > max) {
    return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  const auto value = static_cast<std::int64_t>(magnitude);
  return negative ? -value : value;
}

// Splits off an optional sign; returns the rest.
std::string_view take_sign(std::string_view text, bool& negative) {
  negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  return text;
}

}  // namespace

std::optional<std::uint64_t> parse_digits(std::string_view digits, unsigned base, Overflow overflow) {
  if (digits.empty()) return std::nullopt;
  constexpr auto limit = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  bool overflowed = false;
  for (char c : digits) {
    const unsigned d = digit_value(c);
    if (d >= base) return std::nullopt;
    // value * base + d would exceed the 64-bit maximum exactly when value > (limit - d) / base.
    // After that the value stays at the maximum while the remaining characters are still checked,
    // so an overflowing string with a bad character is still refused.
    if (value > (limit - d) / base) {
      overflowed = true;
      value = limit;
    } else if (!overflowed) {
      value = value * base + d;
    }
  }
  if (overflowed && overflow == Overflow::fails) return std::nullopt;
  return value;
}

NumberDigits hex_or_decimal_digits(std::string_view text) {
  // Requires a digit after the prefix: "0x" alone stays decimal text and fails on the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return {text.substr(2), 16};
  return {text, 10};
}

std::optional<std::uint64_t> parse_hex_or_decimal(std::string_view text) {
  const NumberDigits number = hex_or_decimal_digits(text);
  return parse_digits(number.digits, number.base);
}

std::optional<std::int64_t> parse_auto_int(std::string_view text) {
  bool negative = false;
  std::string_view rest = take_sign(trim_blanks(text), negative);
  unsigned base = 10;
  // Blanks are trimmed before the sign, so " -0x10 " gives -16 while "- 5" fails; a bare "0x"
  // leaves no digits and fails.
  if (rest.size() >= 2 && rest[0] == '0') {
    switch (rest[1]) {
      case 'x': case 'X': base = 16; break;
      case 'o': case 'O': base = 8; break;
      case 'b': case 'B': base = 2; break;
      default: break;
    }
    if (base != 10) rest.remove_prefix(2);
  }
  // "010" is refused so that a leading zero never silently means octal.
  if (base == 10 && rest.size() > 1 && rest[0] == '0' && rest.find_first_not_of('0') != std::string_view::npos) {
    return std::nullopt;
  }
  const auto magnitude = parse_digits(rest, base, Overflow::saturates);
  if (!magnitude) return std::nullopt;
  return apply_sign(negative, *magnitude);
}

std::optional<std::int64_t> parse_decimal_int(std::string_view text) {
  bool negative = false;
  const std::string_view rest = take_sign(trim_blanks(text), negative);
  const auto magnitude = parse_digits(rest, 10, Overflow::saturates);
  if (!magnitude) return std::nullopt;
  return apply_sign(negative, *magnitude);
}

}  // namespace tovask
