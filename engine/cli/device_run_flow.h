#pragma once
// The flow around every operation that talks to a chip: choose and open the port, connect and
// identify the chip, start the stub, raise the baud rate, attach and size the flash, run the
// operation, leave the chip as asked and close the port, whatever happens.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/cli/parsed_args.h"
#include "engine/loader/esp_loader.h"

namespace tovask {

using DeviceOperation = void (*)(ESPLoader& esp, ParsedArgs& args);

// How the flow finds and opens serial ports. The system's by default; tests may list their
// own pseudo-terminals.
struct PortAccess {
  std::function<std::vector<std::string>()> list;
  std::function<std::shared_ptr<SerialPort>(const std::string& name)> open;
  // How persistently each port is tried; the command line's by default.
  ConnectPolicy connect_policy{};
};
PortAccess system_port_access();

void run_device_flow(ParsedArgs& args, DeviceOperation operation,
                     const PortAccess& ports = system_port_access());

}  // namespace tovask
