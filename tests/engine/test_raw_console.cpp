// The user's terminal in raw mode for the monitor, and put back by every way out.
#include "engine/platform/raw_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include "pty_pair.h"

namespace tovask {
namespace {

// Fixture opens the slave side of a pseudo-terminal pair and saves its settings in `before`, so
// each test can compare the terminal with its state before any RawConsole touched it.
class RawConsoleTest : public ::testing::Test {
 protected:
  // fd is set up from `terminal`, which is declared before fd, so the pty exists when open runs;
  // O_NOCTTY keeps the pty from becoming the test process's controlling terminal.
  RawConsoleTest() : fd(::open(terminal.slave_name().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    ::tcgetattr(fd, &before);
  }
  ~RawConsoleTest() override { ::close(fd); }

  termios now() const {
    termios t{};
    ::tcgetattr(fd, &t);
    return t;
  }
  // Checks the three flag words plus the suspend and quit keys, which are the settings RawConsole
  // is expected to change.
  void expect_as_before() const {
    const termios t = now();
    EXPECT_EQ(t.c_lflag, before.c_lflag);
    EXPECT_EQ(t.c_iflag, before.c_iflag);
    EXPECT_EQ(t.c_oflag, before.c_oflag);
    EXPECT_EQ(t.c_cc[VSUSP], before.c_cc[VSUSP]);
    EXPECT_EQ(t.c_cc[VQUIT], before.c_cc[VQUIT]);
  }

  test::PtyPair terminal;
  int fd;
  termios before{};
};

// While raw: no line editing, echo or extended input processing, no XON/XOFF or CR-to-NL
// translation, but ISIG and the interrupt key stay, so Ctrl-C still raises a signal; suspend and
// quit are disabled and output flags are untouched.
TEST_F(RawConsoleTest, KeysComeAsTypedCtrlCStillInterruptsAndOutputIsUntouched) {
  {
    const RawConsole raw(fd);
    ASSERT_TRUE(raw.active());
    const termios t = now();
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | ICRNL), 0u);
    EXPECT_NE(t.c_lflag & ISIG, 0u);
    EXPECT_EQ(t.c_cc[VINTR], before.c_cc[VINTR]);
    EXPECT_EQ(t.c_cc[VSUSP], _POSIX_VDISABLE);
    EXPECT_EQ(t.c_cc[VQUIT], _POSIX_VDISABLE);
    EXPECT_EQ(t.c_oflag, before.c_oflag);
  }
  expect_as_before();
}

// restore_raw_console works without the RawConsole object; a second call finds nothing to restore
// and leaves the terminal as it was.
TEST_F(RawConsoleTest, AForcedExitPutsTheTerminalBackWithoutTheObject) {
  const RawConsole raw(fd);
  ASSERT_TRUE(raw.active());
  restore_raw_console();
  expect_as_before();
  restore_raw_console();  // once is enough; again does nothing
  expect_as_before();
}

// Both a pipe end and fd -1 give an inactive console instead of a failure.
TEST(RawConsole, IsInactiveOnAnythingButATerminal) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  {
    const RawConsole raw(ends[0]);
    EXPECT_FALSE(raw.active());
  }
  const RawConsole none(-1);
  EXPECT_FALSE(none.active());
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
}  // namespace tovask
