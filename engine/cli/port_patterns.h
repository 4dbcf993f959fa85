#pragma once
// Ports named by shell-style patterns: "--port '/dev/ttyUSB*'" stands for every serial port
// whose name matches. A pattern is a name with *, ? or [ in it; network locators
// (rfc2217://, socket://) are never patterns.

#include <string>
#include <vector>

namespace tovask {

bool is_port_pattern(const std::string& name);

// The ports the names stand for, in the order given, each once: a plain name stands for itself;
// a pattern for the matching ports among `listed` (the system's serial ports) and the matching
// paths on disk that are character devices (links to pseudo-terminals included), in name order.
// Legacy /dev/ttyS ports count only when listed: the system keeps such nodes for ports that
// have no hardware. With `require_matches`, a pattern that matches nothing is an error
// (FatalError naming it).
std::vector<std::string> expand_port_names(const std::vector<std::string>& names, const std::vector<std::string>& listed,
                                           bool require_matches);

}  // namespace tovask
