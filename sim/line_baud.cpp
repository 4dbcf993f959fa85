#include "sim/line_baud.h"

// Linux keeps the exact rate (also non-standard ones) in termios2, which clashes with
// <termios.h>; so this file includes only the kernel's definitions.
#ifdef __linux__
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>
#endif

namespace tovask::sim {

std::optional<std::uint32_t> host_line_baud(int master_fd) {
#ifdef __linux__
  struct termios2 tio {};
  // On a pseudo-terminal master this reads the settings the host made on the slave.
  if (::ioctl(master_fd, TCGETS2, &tio) != 0 || tio.c_ospeed == 0) return std::nullopt;
  return tio.c_ospeed;
#else
  (void)master_fd;
  return std::nullopt;
#endif
}

}  // namespace tovask::sim
