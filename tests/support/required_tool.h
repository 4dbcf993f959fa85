#pragma once
// Tests that compare against an outside program (QEMU, ser2net) cannot run without it. On a
// developer's machine such a test is skipped with the reason; in CI (CI=true in the
// environment, as .ci/run has it) scripts/setup.sh installs the program, so a missing one is
// an install that went wrong and fails the test instead of going unseen.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace tovask::testing {

inline bool running_in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace tovask::testing

// Ends the calling test (or its SetUp) because `what` is missing: a failure in CI, else a skip.
// Like GTEST_SKIP, it returns from the function it is used in, which must return void.
#define TOVASK_REQUIRED_TOOL_MISSING(what)                                                          \
  do {                                                                                              \
    if (::tovask::testing::running_in_ci()) {                                                       \
      GTEST_FAIL() << what << "; CI=true, where scripts/setup.sh installs it (scripts/deps-ci.txt)"; \
    }                                                                                               \
    GTEST_SKIP() << what;                                                                           \
  } while (false)
