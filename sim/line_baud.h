#pragma once
// The baud rate the host has set on its end of the pseudo-terminal, as the master sees it.

#include <cstdint>
#include <optional>

namespace tovask::sim {

// Nothing where the system cannot tell (then the board accepts any rate).
std::optional<std::uint32_t> host_line_baud(int master_fd);

}  // namespace tovask::sim
