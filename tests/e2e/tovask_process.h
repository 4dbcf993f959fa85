#pragma once
// Runs the tovask binary as a child process and collects its output and exit status.

#include <chrono>
#include <string>
#include <vector>

#include "testkit/child_process.h"

namespace tovask::test {

using RunResult = testkit::ChildProcess::Result;

// Bounded: a run still going after `limit` is killed and reported with status -1.
// `env` holds NAME=value entries added to the test's environment.
inline RunResult run_tovask(const std::vector<std::string>& args, std::chrono::seconds limit = std::chrono::seconds(60),
                            const std::vector<std::string>& env = {}) {
  return testkit::ChildProcess(TOVASK_PATH, args, {.env = env}).finish(limit);
}

inline int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace tovask::test
