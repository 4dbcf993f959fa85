#pragma once
// The engine's version, shown by the banner, the version subcommand and the help description.
// It is the project's version (project(VERSION ...) in the top CMakeLists.txt), handed in by
// the build as TOVASK_ENGINE_VERSION.

#include <string_view>

namespace tovask {

inline constexpr std::string_view ENGINE_VERSION = TOVASK_ENGINE_VERSION;

}  // namespace tovask
