#pragma once
// Environment lookup, injectable so that defaults taken from the environment can be tested.

#include <functional>
#include <optional>
#include <string>

namespace tovask {

// Returns the variable's value (possibly empty) or nullopt when it is not set.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;

// The process's own environment (getenv).
Environment process_environment();

}  // namespace tovask
