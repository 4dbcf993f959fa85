#pragma once
// What a stop in the middle of an erase leaves: the flash the chip was asked to erase may now
// be erased, in part or whole, and the user is told which range before the job ends.

#include <cstdint>
#include <string>

#include "engine/common/output_sink.h"
#include "engine/common/stop_signal.h"
#include "engine/loader/stopped_error.h"

namespace tovask::operations {

// Runs an erasing step. Stopped during it, says that `what` ("the flash from 0x… to 0x…", "the
// whole flash") may now be erased and ends the job as stopped; any other failure goes on as
// it is.
template <typename Step>
void erase_step(const std::string& what, Step&& step) {
  output::flush();  // what was said before the erase shows while it runs
  try {
    step();
  } catch (...) {
    if (!stop_requested()) throw;
    output::line("WARNING: Stopped while erasing: %s may now be erased.", what);
    throw StoppedError();
  }
}

// "the flash from 0x… to 0x…", the range widened to whole sectors as erases go.
std::string erased_range(std::uint32_t address, std::uint64_t size);

}  // namespace tovask::operations
