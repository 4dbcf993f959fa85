#pragma once
// Subcommand name -> the operation that carries it out.

#include <string_view>
#include <variant>

#include "engine/cli/device_run_flow.h"

namespace tovask {

using PlainOperation = void (*)(ParsedArgs& args);
using Operation = std::variant<DeviceOperation, PlainOperation>;

// nullptr when no operation of that name exists.
const Operation* find_operation(std::string_view name);

}  // namespace tovask
