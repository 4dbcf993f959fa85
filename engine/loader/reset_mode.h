#pragma once
// How a connection gets the chip into its ROM loader before talking to it.

#include <optional>
#include <string_view>

namespace tovask {

enum class ResetMode {
  default_reset,     // pulse the reset and boot-mode lines, then synchronise
  no_reset,          // synchronise with a loader that is already running
  no_reset_no_sync,  // the loader is running and already synchronised
};

// The mode of a --before choice; nothing for an unknown name.
constexpr std::optional<ResetMode> reset_mode_by_name(std::string_view name) {
  if (name == "default_reset") return ResetMode::default_reset;
  if (name == "no_reset") return ResetMode::no_reset;
  if (name == "no_reset_no_sync") return ResetMode::no_reset_no_sync;
  return std::nullopt;
}

}  // namespace tovask
