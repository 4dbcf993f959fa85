#pragma once
// How a command-line run ends: the line it prints for what ended it, and its exit status
// (0 done, 1 no subcommand and other failures, 2 fatal or usage errors, 128 + the signal when
// a signal stopped it).

#include <exception>

namespace tovask {

// Prints what `failure` needs (nothing for none) and returns the exit status. `signal_number`
// is the signal that stopped the run, 0 for none.
int end_run(const std::exception_ptr& failure, int signal_number);

}  // namespace tovask
