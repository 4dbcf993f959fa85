/*
 * Formats vid and pid as four-digit uppercase hex; an empty serial is left out, just like a
 * missing one.
 */
#include "engine/platform/hardware_id.h"

#include <fmt/format.h>

namespace tovask {

std::string usb_hardware_id(unsigned vid, unsigned pid, const std::optional<std::string>& serial) {
  std::string hwid = fmt::format("USB VID:PID={:04X}:{:04X}", vid, pid);
  if (serial && !serial->empty()) hwid += " SER=" + *serial;
  return hwid;
}

}  // namespace tovask
