// The time-outs of the ports that keep their own (the device and the network ports): a
// negative or NaN number of seconds is refused naming which time-out, anything else is kept.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

#include "engine/platform/serial_port.h"
#include "fake_port_server.h"
#include "pty_pair.h"
#include "support/capture_output.h"
#include "support/expect_fatal.h"

namespace tovask {
namespace {

using tovask::testing::thrown_text;

void expect_checked_timeouts(SerialPort& port) {
  SCOPED_TRACE(port.name());
  constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(thrown_text<std::invalid_argument>([&] { port.set_read_timeout(-1.0); }), "Invalid read time-out: -1");
  EXPECT_EQ(thrown_text<std::invalid_argument>([&] { port.set_write_timeout(-0.5); }), "Invalid write time-out: -0.5");
  EXPECT_EQ(thrown_text<std::invalid_argument>([&] { port.set_read_timeout(NaN); }), "Invalid read time-out: nan");
  EXPECT_EQ(thrown_text<std::invalid_argument>([&] { port.set_write_timeout(NaN); }), "Invalid write time-out: nan");
  port.set_read_timeout(0.0);
  EXPECT_EQ(port.read_timeout(), Timeout(0.0));
  port.set_read_timeout(2.5);
  EXPECT_EQ(port.read_timeout(), Timeout(2.5));
  port.set_read_timeout(std::nullopt);
  EXPECT_EQ(port.read_timeout(), std::nullopt);
  EXPECT_TRUE(port.set_write_timeout(1.0));
  EXPECT_TRUE(port.set_write_timeout(std::nullopt));
  // A refused value leaves the time-out as it was.
  port.set_read_timeout(3.0);
  EXPECT_THROW(port.set_read_timeout(-3.0), std::invalid_argument);
  EXPECT_EQ(port.read_timeout(), Timeout(3.0));
}

TEST(PortTimeouts, DeviceAndNetworkPortsCheckAndKeepThem) {
  test::PtyPair pty;
  expect_checked_timeouts(*open_serial_port(pty.slave_name()));
  for (bool telnet : {true, false}) {
    test::FakePortServer::Behaviour behaviour;
    behaviour.telnet = telnet;
    test::FakePortServer server(behaviour);
    tovask::testing::CaptureOutput quiet;
    expect_checked_timeouts(*open_serial_port(server.locator()));
  }
}

}  // namespace
}  // namespace tovask
