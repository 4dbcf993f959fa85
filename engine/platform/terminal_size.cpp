/*
 * Reports whether a descriptor is a terminal and how many columns it has, treating a failed size
 * query or a width of 0 as unknown.
 */
#include "engine/platform/terminal_size.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace tovask {

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

std::optional<int> terminal_columns(int fd) {
  if (::isatty(fd) != 1) return std::nullopt;
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return std::nullopt;
  return static_cast<int>(size.ws_col);
}

}  // namespace tovask
