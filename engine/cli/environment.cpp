/*
 * Wraps getenv as an Environment, so an unset variable (nullopt) stays distinct from an empty one.
 */
#include "engine/cli/environment.h"

#include <cstdlib>

namespace tovask {

Environment process_environment() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

}  // namespace tovask
