/*
 * Helpers with no GUI state that build the port box's entries and match the saved or typed port
 * against them.
 */
#include "app/port_list.h"

#include <algorithm>

#include "app/app_constants.h"
#include "engine/platform/port_locator.h"

namespace quenmar {

std::vector<std::string> port_entries(std::vector<std::string> devices) {
  // Plain string order, so /dev/ttyUSB10 comes before /dev/ttyUSB2. The auto-select entry is
  // inserted after sorting, so it is always first.
  std::sort(devices.begin(), devices.end());
  devices.insert(devices.begin(), auto_select_entry());
  return devices;
}

int configured_port_index(const std::vector<std::string>& entries, const std::optional<std::string>& port) {
  if (!port) return -1;
  auto it = std::find(entries.begin(), entries.end(), *port);
  return it == entries.end() ? -1 : static_cast<int>(it - entries.begin());
}

std::optional<std::string> typed_port(const std::string& text) {
  // Trims spaces, tabs, CR and LF from both ends: "  COM3\n" gives "COM3"; "" or only blanks gives
  // nothing.
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::nullopt;
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool shows_typed_port(const std::vector<std::string>& entries, const std::optional<std::string>& port) {
  // False for any listed port, and for an unlisted one that is not a network locator.
  return port && configured_port_index(entries, port) < 0 && tovask::is_network_locator(*port);
}

}  // namespace quenmar
