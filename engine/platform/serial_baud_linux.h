#pragma once
// Arbitrary baud rates on Linux through termios2 (BOTHER). Kept apart because
// <asm/termbits.h> cannot share a translation unit with <termios.h>.

#include <cstdint>
#include <optional>

namespace tovask {

// Sets input and output speed to `rate` exactly as asked. Returns false with errno set
// when the driver refuses.
bool set_baud_linux(int fd, std::uint32_t rate);

// The output speed the driver reports; std::nullopt with errno set on failure.
std::optional<std::uint32_t> get_baud_linux(int fd);

}  // namespace tovask
