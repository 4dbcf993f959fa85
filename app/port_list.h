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

// A port typed into the port box (a device path or a locator such as rfc2217://host:4000),
// without surrounding blanks; nothing when only blanks were typed.
std::optional<std::string> typed_port(const std::string& text);

// Whether the saved port is a locator of a port on another machine that the list does not
// hold, and so is shown as typed text.
bool shows_typed_port(const std::vector<std::string>& entries, const std::optional<std::string>& port);

}  // namespace quenmar
