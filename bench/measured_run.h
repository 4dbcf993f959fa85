#pragma once
// Runs a program to its end and measures it: wall time, the CPU time it used and its peak
// resident memory, taken from the kernel for that one child (wait4), not for all children.

#include <chrono>
#include <string>
#include <vector>

namespace tovask::bench {

struct Measured {
  int status = -1;         // exit code, 128 + signal, -1 when killed for outliving its limit
  double wall_s = 0;
  double cpu_s = 0;        // user + system
  double peak_rss_mib = 0;
  std::string output;      // standard output and error together
};

// Throws std::runtime_error when the program cannot be started.
Measured run_measured(const std::string& program, const std::vector<std::string>& args, std::chrono::seconds limit);

}  // namespace tovask::bench
