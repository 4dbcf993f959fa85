#pragma once
// Integers read from text, without exceptions: the one digit reader, and the two notations
// built on it. The command line takes automatic-base notation (an optional sign, then 0x/0X
// hexadecimal, 0o/0O octal, 0b/0B binary or decimal digits, blanks around; a decimal number
// of more than one digit may not begin with 0 unless it is all zeros). The simulated board's
// options and faults take plain decimal or 0x/0X hexadecimal: no sign, no blanks.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovask {

// What a magnitude beyond 64 bits gives: nothing, or the 64-bit maximum.
enum class Overflow { fails, saturates };

// Digits of one base (2 to 36), at least one and nothing else; letters either case.
std::optional<std::uint64_t> parse_digits(std::string_view digits, unsigned base,
                                          Overflow overflow = Overflow::fails);

// The digits of decimal-or-hexadecimal text and their base: what follows 0x/0X (base 16), or
// the whole text (base 10).
struct NumberDigits {
  std::string_view digits;
  unsigned base = 10;
};
NumberDigits hex_or_decimal_digits(std::string_view text);

// Decimal or 0x/0X hexadecimal; nothing for any other text or a value beyond 64 bits.
std::optional<std::uint64_t> parse_hex_or_decimal(std::string_view text);

// Automatic-base notation. Values beyond the 64-bit range are clamped to it (they are out of
// range for every use anyway).
std::optional<std::int64_t> parse_auto_int(std::string_view text);

// Plain base-10 integer with optional sign and blanks around; leading zeros allowed.
std::optional<std::int64_t> parse_decimal_int(std::string_view text);

}  // namespace tovask
