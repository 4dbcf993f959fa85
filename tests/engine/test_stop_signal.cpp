// Stopping a job from another thread: the signal, the sleeps it cuts short and the POSIX
// serial port it interrupts (against a real pseudo-terminal).
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "engine/common/sleep.h"
#include "engine/common/stop_signal.h"
#include "engine/platform/serial_port.h"
#include "pty_pair.h"

namespace tovask {
namespace {

// Longer than any test run is allowed: a wait this long only ends because of the stop.
constexpr double kForever = 3600;

TEST(StopSignal, WakesAWaitOnAnotherThreadAndStaysStopped) {
  StopSignal signal;
  EXPECT_FALSE(signal.stop_requested());
  bool woke_stopped = false;
  std::thread waiter([&] { woke_stopped = signal.wait_for(kForever); });
  signal.request_stop();
  waiter.join();
  EXPECT_TRUE(woke_stopped);
  signal.request_stop();  // a second request changes nothing
  EXPECT_TRUE(signal.stop_requested());
  EXPECT_TRUE(signal.wait_for(kForever));
}

TEST(StopSignal, WakeActionsRunOncePerStopAndNeverAfterTheirRegistrationIsDropped) {
  StopSignal signal;
  int before = 0, dropped = 0, after = 0;
  auto registered_before = signal.on_stop([&] { ++before; });
  auto dropped_registration = signal.on_stop([&] { ++dropped; });
  dropped_registration.reset();
  signal.request_stop();
  signal.request_stop();
  auto registered_after = signal.on_stop([&] { ++after; });  // already stopped: called at once
  EXPECT_EQ(before, 1);
  EXPECT_EQ(dropped, 0);
  EXPECT_EQ(after, 1);
}

TEST(StopSignal, ScopesNestPerThreadAndCheckTheCurrentSignal) {
  StopSignal outer, inner;
  EXPECT_EQ(StopSignal::current(), nullptr);
  EXPECT_FALSE(stop_requested());
  inner.request_stop();
  {
    StopSignal::Scope outer_scope(outer);
    EXPECT_EQ(StopSignal::current(), &outer);
    EXPECT_FALSE(stop_requested());
    {
      StopSignal::Scope inner_scope(inner);
      EXPECT_TRUE(stop_requested());
      StopSignal* seen_elsewhere = &inner;
      std::thread([&] { seen_elsewhere = StopSignal::current(); }).join();
      EXPECT_EQ(seen_elsewhere, nullptr);
    }
    EXPECT_EQ(StopSignal::current(), &outer);
  }
  EXPECT_EQ(StopSignal::current(), nullptr);
}

TEST(StopSignal, CutsTheJobsSleepShort) {
  // Shared with the job, which outlives this test if its sleep is not cut short.
  auto signal = std::make_shared<StopSignal>();
  auto slept = std::make_shared<std::promise<double>>();
  std::future<double> slept_seconds = slept->get_future();
  std::thread job([signal, slept] {
    StopSignal::Scope scope(*signal);
    const auto start = std::chrono::steady_clock::now();
    sleep_seconds(kForever);
    slept->set_value(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  });
  signal->request_stop();
  if (slept_seconds.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    job.detach();  // still asleep: leave it, so the test fails now rather than at the time-out
    FAIL() << "the job's sleep did not end within 10 s of the stop";
  }
  job.join();
  EXPECT_LT(slept_seconds.get(), 10.0);
}

struct PortInterrupt : ::testing::Test {
  // Bytes written by the master reach the slave's queue asynchronously.
  void write_and_wait(SerialPort& port, ByteView bytes) {
    const std::size_t want = port.in_waiting() + bytes.size();
    pty.write(bytes);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (port.in_waiting() < want && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    ASSERT_EQ(port.in_waiting(), want);
  }
  test::PtyPair pty;
};

TEST_F(PortInterrupt, UnboundedReadReturnsWhatArrivedAndLaterReadsDoNotWait) {
  auto port = open_serial_port(pty.slave_name());
  ASSERT_FALSE(port->read_timeout().has_value());
  write_and_wait(*port, to_bytes("ab"));
  Bytes got;
  std::thread reader([&] { got = port->read(100); });
  port->interrupt();
  reader.join();
  EXPECT_EQ(got, to_bytes("ab"));
  EXPECT_EQ(port->read(100), Bytes{});
  // Data still passes: an interrupted port only stops waiting.
  write_and_wait(*port, to_bytes("c"));
  EXPECT_EQ(port->read(1), to_bytes("c"));
}

TEST_F(PortInterrupt, BlockedWriteFailsNamingThePort) {
  auto port = open_serial_port(pty.slave_name());
  ASSERT_TRUE(port->set_write_timeout(std::nullopt));
  std::string error;
  std::thread writer([&] {
    try {
      port->write(Bytes(4 * 1024 * 1024, 0x55));  // nobody reads: the write has to wait
    } catch (const SerialPortError& e) {
      error = e.what();
    }
  });
  port->interrupt();
  writer.join();
  EXPECT_EQ(error, "Writing to port " + pty.slave_name() + " was interrupted");
}

TEST_F(PortInterrupt, PortOpenedUnderAStopSignalIsInterruptedByTheStop) {
  StopSignal signal;
  std::shared_ptr<SerialPort> port;
  {
    StopSignal::Scope scope(signal);
    port = open_serial_port(pty.slave_name());
  }
  Bytes got = to_bytes("unset");
  std::thread reader([&] { got = port->read(1); });
  signal.request_stop();
  reader.join();
  EXPECT_EQ(got, Bytes{});
  EXPECT_TRUE(port->is_open());
}

TEST_F(PortInterrupt, ClosedOrDestroyedPortIsNoLongerWoken) {
  StopSignal signal;
  StopSignal::Scope scope(signal);
  auto closed = open_serial_port(pty.slave_name());
  closed->close();
  auto destroyed = open_serial_port(pty.slave_name());  // one program has a port at a time
  destroyed.reset();
  signal.request_stop();  // must touch neither (the sanitizer build would see it)
  EXPECT_FALSE(closed->is_open());
}

}  // namespace
}  // namespace tovask
