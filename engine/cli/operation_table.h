#pragma once
// Subcommand name -> the operation that carries it out.

#include <string_view>
#include <variant>

#include "engine/cli/device_run_flow.h"

namespace tovask {

using PlainOperation = void (*)(ParsedArgs& args);
// Opens a port itself, without the device run flow (no loader connection). Its standard
// output carries the board's bytes alone: the version line goes to standard error.
using PortOperation = void (*)(ParsedArgs& args, const PortAccess& ports);
using Operation = std::variant<DeviceOperation, PlainOperation, PortOperation>;

// nullptr when no operation of that name exists.
const Operation* find_operation(std::string_view name);

}  // namespace tovask
