/*
 * Converts text in automatic-base notation with parse_auto_int and rejects values that are not
 * numbers or that fall outside unsigned 32 bits, throwing ArgumentError.
 */
#include "engine/cli/auto_int.h"

#include <fmt/format.h>

#include <limits>

#include "engine/cli/arg_parser.h"

namespace tovask {

std::uint32_t arg_auto_int(std::string_view text) {
  const auto value = parse_auto_int(text);
  if (!value) throw ArgumentError(fmt::format("invalid arg_auto_int value: '{}'", text));
  // Checked on the parsed value, so a negative number fails with the range message.
  if (*value < 0 || *value > std::numeric_limits<std::uint32_t>::max()) {
    throw ArgumentError(fmt::format("value '{}' is outside the range 0 to 0xffffffff", text));
  }
  return static_cast<std::uint32_t>(*value);
}

}  // namespace tovask
