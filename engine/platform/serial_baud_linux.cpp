/*
 * Sets and reads exact line speeds through the termios2 ioctls. The set path reads the current
 * settings, swaps the standard speed codes for BOTHER in both directions and stores the rate as
 * given.
 */
#include "engine/platform/serial_baud_linux.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace tovask {

bool set_baud_linux(int fd, std::uint32_t rate) {
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return false;
  // Clears the output speed code and the input one above IBSHIFT, so no standard code is left to
  // override BOTHER.
  tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  tio.c_ispeed = rate;
  tio.c_ospeed = rate;
  return ioctl(fd, TCSETS2, &tio) == 0;
}

std::optional<std::uint32_t> get_baud_linux(int fd) {
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return std::nullopt;
  return static_cast<std::uint32_t>(tio.c_ospeed);
}

}  // namespace tovask
