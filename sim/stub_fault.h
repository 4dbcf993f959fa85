#pragma once
// A started program that fails to come up as the flasher stub (--stub-fault KIND), for tests
// of a host's way out through the ROM loader. Every program the ROM loader starts fails the
// same way; a reset brings back a working ROM loader.

#include <optional>
#include <string_view>

namespace tovask::sim {

enum class StubFault {
  never_greets,         // the program runs, but nothing it sends reaches the host
  crashes_at_entry,     // its first instruction is an illegal one: the chip crashes
  garbled_greeting,     // its first frame reaches the host with its last byte changed
  mute_after_greeting,  // its first frame reaches the host, nothing after it
};

// Throws std::invalid_argument naming the accepted kinds.
StubFault parse_stub_fault(std::string_view kind);

}  // namespace tovask::sim
