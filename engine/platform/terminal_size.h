#pragma once
// The width of the terminal a descriptor writes to, for output that redraws lines in place.

#include <optional>

namespace tovask {

bool is_terminal(int fd);

// Columns of the terminal `fd` is, or nothing when it is no terminal (or will not say).
std::optional<int> terminal_columns(int fd);

}  // namespace tovask
