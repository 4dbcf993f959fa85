#pragma once
// The command line of tovask-board.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/chip_profile.h"
#include "sim/fault_injector.h"
#include "sim/stub_fault.h"

namespace tovask::sim {

struct BoardOptions {
  Chip chip = Chip::esp8266;
  std::optional<std::string> flash_path;
  std::size_t flash_size = 4u << 20;
  std::optional<std::uint32_t> jedec_id;         // default follows the size
  std::optional<std::vector<std::uint32_t>> fuses;  // --otp or --efuse words
  bool pace = false;
  bool baud_check = true;
  bool silent = false;
  // Play a started program as the stub's protocol core compiled for this machine instead
  // of executing its machine code (for tests of the host side only).
  bool host_stub = false;
  // A host opening the port resets the board into run mode (boot from flash), not into the
  // ROM loader.
  bool boot = false;
  std::optional<unsigned> xtal_mhz;  // the board's crystal; default per chip
  FaultPlan faults;
  std::vector<std::uint32_t> failing_flash;  // --fault flash-fail:ADDRESS
  std::optional<StubFault> stub_fault;
  std::optional<std::string> log_path;
  // A symbolic link to the pseudo-terminal, made at start and removed at the end: a stable
  // name (and one a port pattern such as /tmp/boards/* matches).
  std::optional<std::string> link_path;
  bool help = false;

  // The JEDEC id the flash answers: the given one, or manufacturer 0xEF, type 0x40 and the
  // capacity byte log2(size).
  std::uint32_t effective_jedec_id() const;
  std::vector<std::uint32_t> effective_fuses() const;
};

// Throws std::invalid_argument with a message naming the offending option or value.
BoardOptions parse_board_options(const std::vector<std::string>& args);

// Text of --help.
std::string board_usage();

}  // namespace tovask::sim
