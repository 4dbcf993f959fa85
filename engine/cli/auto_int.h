#pragma once
// Integers written in automatic-base notation, as the command line accepts them: an optional
// sign, then 0x/0X hexadecimal, 0o/0O octal, 0b/0B binary or decimal digits, blanks around.
// A decimal number of more than one digit may not begin with 0 unless it is all zeros.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tovask {

// The value, or nullopt when the text is not such a number. Values beyond the 64-bit range are
// clamped to it (they are out of range for every use anyway).
std::optional<std::int64_t> parse_auto_int(std::string_view text);

// Plain base-10 integer with optional sign and blanks around; leading zeros allowed.
std::optional<std::int64_t> parse_decimal_int(std::string_view text);

// `arg_auto_int`: the value as an unsigned 32-bit number. Throws ArgumentError with
// "invalid arg_auto_int value: '%s'" for text that is no number and a range message for
// numbers below 0 or above 0xffffffff; the parser prefixes the argument's name.
std::uint32_t arg_auto_int(std::string_view text);

}  // namespace tovask
