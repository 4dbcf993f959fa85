#pragma once
// The engine's version, shown by the banner, the version subcommand and the help description.

#include <string_view>

namespace tovask {

inline constexpr std::string_view ENGINE_VERSION = "2.6";

}  // namespace tovask
