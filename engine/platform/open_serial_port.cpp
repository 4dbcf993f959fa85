#include "engine/platform/port_locator.h"
#include "engine/platform/rfc2217_serial_port.h"
#include "engine/platform/serial_port.h"
#include "engine/platform/serial_port_posix.h"
#include "engine/platform/socket_serial_port.h"

namespace tovask {

// A device name, or a locator of a port on another machine (engine/platform/port_locator.h).
std::shared_ptr<SerialPort> open_serial_port(const std::string& name) {
  if (name.empty()) throw SerialPortError("Could not open port: no port name given");
  if (const std::optional<PortLocator> locator = parse_port_locator(name)) {
    if (locator->kind == PortLocator::Kind::rfc2217) return std::make_shared<Rfc2217SerialPort>(name, *locator);
    return std::make_shared<SocketSerialPort>(name, *locator);
  }
  return std::make_shared<PosixSerialPort>(name);
}

}  // namespace tovask
