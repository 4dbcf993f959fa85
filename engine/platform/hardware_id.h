#pragma once
// The hardware id text a port listing shows for a USB serial bridge.

#include <optional>
#include <string>

namespace tovask {

// "USB VID:PID=10C4:EA60 SER=0001"; the SER part only when the device reports a serial number.
std::string usb_hardware_id(unsigned vid, unsigned pid, const std::optional<std::string>& serial);

}  // namespace tovask
