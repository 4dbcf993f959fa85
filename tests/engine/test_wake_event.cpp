// The wake-up the serial ports poll beside their own descriptor: an eventfd that signal()
// makes readable for good.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "engine/common/error_text.h"
#include "engine/platform/serial_port_error.h"
#include "engine/platform/wake_event.h"
#include "support/expect_fatal.h"

namespace tovask {
namespace {

using tovask::testing::thrown_text;

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

bool is_open_descriptor(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(WakeEvent, IsSignalledAndReadableForGoodOnlyOnceSignalled) {
  WakeEvent wake("/dev/ttyUSB0");
  ASSERT_GE(wake.fd(), 0);
  EXPECT_FALSE(wake.signalled());
  EXPECT_FALSE(readable(wake.fd()));
  wake.signal();
  EXPECT_TRUE(wake.signalled());
  EXPECT_TRUE(readable(wake.fd()));
  // Checking takes nothing away, and a second signal changes nothing.
  wake.signal();
  EXPECT_TRUE(wake.signalled());
  EXPECT_TRUE(readable(wake.fd()));
}

TEST(WakeEvent, AMoveTakesTheDescriptorAndItsSignalAlong) {
  WakeEvent first("/dev/ttyUSB0");
  const int fd = first.fd();
  first.signal();

  WakeEvent second(std::move(first));
  EXPECT_EQ(second.fd(), fd);
  EXPECT_TRUE(second.signalled());
  EXPECT_EQ(first.fd(), -1);  // what a move leaves behind
  EXPECT_FALSE(first.signalled());
  first.signal();  // reaches nothing
  EXPECT_TRUE(is_open_descriptor(fd));

  // Assigning over a live event closes the descriptor it held.
  WakeEvent third("/dev/ttyUSB1");
  const int replaced = third.fd();
  third = std::move(second);
  EXPECT_EQ(third.fd(), fd);
  EXPECT_TRUE(third.signalled());
  EXPECT_FALSE(is_open_descriptor(replaced));
}

TEST(WakeEvent, SignalCheckAndCloseAfterCloseAreHarmless) {
  WakeEvent wake("/dev/ttyUSB0");
  const int fd = wake.fd();
  wake.signal();
  wake.close();
  EXPECT_EQ(wake.fd(), -1);
  EXPECT_FALSE(is_open_descriptor(fd));
  EXPECT_FALSE(wake.signalled());
  wake.signal();
  wake.close();

  const WakeEvent none;
  EXPECT_EQ(none.fd(), -1);
  none.signal();
  EXPECT_FALSE(none.signalled());
}

TEST(WakeEvent, NoDescriptorToSpareIsAnErrorNamingThePort) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer runtimes need descriptors of their own while the limit is down";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
  GTEST_SKIP() << "the sanitizer runtimes need descriptors of their own while the limit is down";
#endif
#endif
  // The lowest free descriptor number: every one below it is taken, so with the limit
  // there no new descriptor can be had.
  const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit tight = old;
  tight.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  const std::string text = thrown_text<SerialPortError>([] { WakeEvent wake("/dev/ttyUSB0"); });
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
  EXPECT_EQ(text, "Could not open port /dev/ttyUSB0: " + error_text(EMFILE));
}

}  // namespace
}  // namespace tovask
