// Enumeration goes through libserialport; I/O does not, since that library cannot open
// pseudo-terminals (the simulated board lives behind one).

#include <libserialport.h>

#include <algorithm>
#include <memory>

#include "engine/platform/hardware_id.h"
#include "engine/platform/serial_port.h"

namespace tovask {
namespace {

// Stands for a description or hardware ID that the library cannot give.
constexpr const char* UNKNOWN = "n/a";

// A null pointer and an empty string both become std::nullopt, so callers handle them the same
// way.
std::optional<std::string> text(const char* maybe) {
  if (maybe == nullptr || *maybe == '\0') return std::nullopt;
  return std::string(maybe);
}

std::string hardware_id(sp_port* port) {
  int vid = 0;
  int pid = 0;
  // Only USB ports whose VID and PID can be read get an ID. The serial number is optional, so a
  // device without one still gets an ID.
  if (sp_get_port_transport(port) != SP_TRANSPORT_USB || sp_get_port_usb_vid_pid(port, &vid, &pid) != SP_OK) {
    return UNKNOWN;
  }
  return usb_hardware_id(static_cast<unsigned>(vid), static_cast<unsigned>(pid),
                         text(sp_get_port_usb_serial(port)));
}

}  // namespace

std::vector<SerialPortInfo> list_serial_ports() {
  sp_port** listed = nullptr;
  // A failed listing gives an empty list, not an error.
  if (sp_list_ports(&listed) != SP_OK || listed == nullptr) return {};
  // The guard frees the library's list on every way out, including an exception from push_back.
  const std::unique_ptr<sp_port*, decltype(&sp_free_port_list)> owner(listed, &sp_free_port_list);

  std::vector<SerialPortInfo> ports;
  for (sp_port** each = listed; *each != nullptr; ++each) {
    auto device = text(sp_get_port_name(*each));
    // Entries without a device name are skipped, because a port is opened by that name.
    if (!device) continue;
    ports.push_back({*device, text(sp_get_port_description(*each)).value_or(UNKNOWN), hardware_id(*each)});
  }
  // Sorted by device path, so the order does not follow the library's listing order.
  std::sort(ports.begin(), ports.end(),
            [](const SerialPortInfo& a, const SerialPortInfo& b) { return a.device < b.device; });
  return ports;
}

}  // namespace tovask
