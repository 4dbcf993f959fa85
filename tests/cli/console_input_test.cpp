// Standard input as the monitor's input: bytes as they come, bounded waits, the end of input,
// and whether it is a terminal.
#include "engine/cli/console_input.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "tests/engine/pty_pair.h"

namespace tovask {
namespace {

using Clock = std::chrono::steady_clock;

TEST(ConsoleInput, APipeGivesItsBytesAsTheyComeThenItsEnd) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ConsoleInput input(ends[0]);
  // A pipe is not a terminal, so the input reports itself as not interactive.
  EXPECT_FALSE(input.interactive());

  const auto start = Clock::now();
  // With nothing written yet, a 0.05-second wait gives empty Bytes rather than the end, and the
  // timing check allows 5 ms below the 50 ms wait.
  EXPECT_EQ(input.read(0.05), Bytes{});
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(45)) << "waited for input";

  // A zero byte and bytes above 0x7F must come through unchanged.
  const Bytes sent{'a', 0x00, 0xC0, 0x1D, '\n'};
  ASSERT_EQ(::write(ends[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  EXPECT_EQ(input.read(1.0), sent);

  ::close(ends[1]);
  // Once the write end is closed, reads give nullopt, and keep giving it on repeated calls.
  EXPECT_EQ(input.read(1.0), std::nullopt);
  EXPECT_EQ(input.read(1.0), std::nullopt);
  ::close(ends[0]);
}

TEST(ConsoleInput, AClosedDescriptorIsInputThatHasEnded) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ::close(ends[0]);
  ::close(ends[1]);
  // The descriptor number is already closed, and read reports that as ended input.
  ConsoleInput input(ends[0]);
  EXPECT_EQ(input.read(0.01), std::nullopt);
}

TEST(ConsoleInput, ATerminalIsInteractive) {
  test::PtyPair terminal;
  // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal.
  const int fd = ::open(terminal.slave_name().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ConsoleInput input(fd);
  EXPECT_TRUE(input.interactive());
  ::close(fd);
}

}  // namespace
}  // namespace tovask
