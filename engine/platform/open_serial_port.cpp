#include "engine/platform/serial_port.h"
#include "engine/platform/serial_port_posix.h"

namespace tovask {

// Device names only for now; URL-style locators of other port kinds would be told apart here.
std::shared_ptr<SerialPort> open_serial_port(const std::string& name) {
  if (name.empty()) throw SerialPortError("Could not open port: no port name given");
  return std::make_shared<PosixSerialPort>(name);
}

}  // namespace tovask
