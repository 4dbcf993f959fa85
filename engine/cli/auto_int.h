#pragma once
// `arg_auto_int`: the command line's integer arguments, in automatic-base notation
// (parse_auto_int).

#include <cstdint>
#include <string_view>

#include "engine/common/number_text.h"

namespace tovask {

// The value as an unsigned 32-bit number. Throws ArgumentError with
// "invalid arg_auto_int value: '%s'" for text that is no number and a range message for
// numbers below 0 or above 0xffffffff; the parser prefixes the argument's name.
std::uint32_t arg_auto_int(std::string_view text);

}  // namespace tovask
