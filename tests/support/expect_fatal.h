#pragma once
// Checks that a call fails with an error of a given type and exactly the given text.
//
//   EXPECT_FATAL(chip.flash_id(), "SPI command did not complete in time");
//   EXPECT_EQ(thrown_text<SerialPortError>([&] { port.write(big); }), "Write timeout");
//
// gmock's ThrowsMessage matcher does the same, but would add GoogleMock to the test
// dependencies for this one use.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "engine/loader/errors.h"

namespace tovask::testing {

// What `fn` throws as `Error`, or a line saying it threw nothing (so a comparison fails with
// a readable message). Exceptions of other types pass through, and the test reports them.
template <class Error = FatalError, class Fn>
std::string thrown_text(Fn&& fn) {
  try {
    std::forward<Fn>(fn)();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error was thrown)";
}

}  // namespace tovask::testing

#define EXPECT_FATAL(statement, text) \
  EXPECT_EQ(::tovask::testing::thrown_text([&] { statement; }), std::string_view(text))
