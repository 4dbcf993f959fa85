#pragma once
// The port list's entries and which of them the saved port selects.

#include <optional>
#include <string>
#include <vector>

namespace quenmar {

// The auto-select entry, then the device names sorted ascending.
std::vector<std::string> port_entries(std::vector<std::string> devices);

// The index of the first entry equal to `port`, or -1 (no selection).
int configured_port_index(const std::vector<std::string>& entries, const std::optional<std::string>& port);

}  // namespace quenmar
