#include "app/port_list.h"

#include <algorithm>

#include "app/app_constants.h"

namespace quenmar {

std::vector<std::string> port_entries(std::vector<std::string> devices) {
  std::sort(devices.begin(), devices.end());
  devices.insert(devices.begin(), auto_select_entry());
  return devices;
}

int configured_port_index(const std::vector<std::string>& entries, const std::optional<std::string>& port) {
  if (!port) return -1;
  auto it = std::find(entries.begin(), entries.end(), *port);
  return it == entries.end() ? -1 : static_cast<int>(it - entries.begin());
}

}  // namespace quenmar
