// The POSIX serial port against a real pseudo-terminal: the test plays the far end
// through the master side.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/platform/hardware_id.h"
#include "engine/platform/serial_port.h"
#include "pty_pair.h"
#include "support/expect_fatal.h"

namespace tovask {
namespace {

using tovask::testing::thrown_text;

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// Bytes written by the master reach the slave's queue asynchronously.
std::size_t wait_for_waiting(SerialPort& port, std::size_t n) {
  // The two-second cap makes a lost byte fail the caller's assertion instead of hanging the test.
  const auto end = steady_clock::now() + std::chrono::seconds(2);
  while (port.in_waiting() < n && steady_clock::now() < end) std::this_thread::sleep_for(milliseconds(1));
  return port.in_waiting();
}

// Bytes 0 to 255 in order, so each possible value crosses the port exactly once.
Bytes all_byte_values() {
  Bytes bytes(256);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

// Each test gets a fresh pty with the port opened on its slave side; pty is declared first, so it
// exists when port's initializer runs.
class PosixSerialPortTest : public ::testing::Test {
 protected:
  test::PtyPair pty;
  std::shared_ptr<SerialPort> port = open_serial_port(pty.slave_name());
};

// After opening: 115200 baud, no read timeout (reads wait without bound) and DTR asserted.
TEST_F(PosixSerialPortTest, OpensAt115200WithUnboundedReadsAndRecordsName) {
  EXPECT_TRUE(port->is_open());
  EXPECT_EQ(port->name(), pty.slave_name());
  EXPECT_EQ(port->baudrate(), 115200u);
  EXPECT_FALSE(port->read_timeout().has_value());
  EXPECT_TRUE(port->dtr());
}

// The loop ends on 115200, leaving the port at its opening rate.
TEST_F(PosixSerialPortTest, SetsStandardAndNonStandardRates) {
  for (std::uint32_t rate : {74880u, 921600u, 115200u, 230400u}) {
    port->set_baudrate(rate);
    EXPECT_EQ(port->baudrate(), rate);
  }
}

TEST_F(PosixSerialPortTest, RefusesRateZero) { EXPECT_THROW(port->set_baudrate(0), SerialPortError); }

TEST_F(PosixSerialPortTest, EveryByteValueCrossesUnchangedBothWays) {
  const Bytes bytes = all_byte_values();
  pty.write(bytes);
  // The timeout is set before reading, so a short delivery fails after 2 s instead of blocking
  // forever under the default unbounded read.
  port->set_read_timeout(2.0);
  EXPECT_EQ(port->read(bytes.size()), bytes);

  port->write(bytes);
  EXPECT_EQ(pty.read(bytes.size()), bytes);
}

TEST_F(PosixSerialPortTest, ReadWithNothingSentReturnsEmptyAfterTimeout) {
  port->set_read_timeout(0.2);
  const auto start = steady_clock::now();
  EXPECT_TRUE(port->read(10).empty());
  // Elapsed time is checked only against a loose 2 s bound, leaving room for scheduling delays.
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(2));
}

TEST_F(PosixSerialPortTest, ReadReturnsPartialDataWhenTimeoutRunsOut) {
  pty.write(to_bytes("abc"));
  port->set_read_timeout(0.3);
  // Only 3 of the 10 bytes asked for ever arrive; read hands those back when the 0.3 s runs out
  // instead of failing.
  EXPECT_EQ(port->read(10), to_bytes("abc"));
}

TEST_F(PosixSerialPortTest, ZeroTimeoutTakesOnlyWhatIsWaiting) {
  pty.write(to_bytes("xy"));
  // Waiting first ensures the zero timeout finds both bytes already queued; the second read, with
  // the queue empty, returns at once with nothing.
  ASSERT_EQ(wait_for_waiting(*port, 2), 2u);
  port->set_read_timeout(0.0);
  EXPECT_EQ(port->read(5), to_bytes("xy"));
  EXPECT_TRUE(port->read(5).empty());
}

TEST_F(PosixSerialPortTest, ReadSomeTakesWhatHasArrivedUpToItsLimit) {
  port->set_read_timeout(0.2);
  EXPECT_TRUE(port->read_some(16).empty());  // nothing came within the time-out
  pty.write(to_bytes("hello world"));
  ASSERT_EQ(wait_for_waiting(*port, 11), 11u);
  // read_some caps at its limit: of 11 waiting bytes it takes 5, then the remaining 6 even though
  // 100 are allowed.
  EXPECT_EQ(port->read_some(5), to_bytes("hello"));
  EXPECT_EQ(port->read_some(100), to_bytes(" world"));
  // An unbounded wait ends with the first burst.
  port->set_read_timeout(std::nullopt);
  std::thread sender([this] {
    // The 50 ms delay makes read_some already be blocking when the byte arrives.
    std::this_thread::sleep_for(milliseconds(50));
    pty.write(to_bytes("z"));
  });
  EXPECT_EQ(port->read_some(100), to_bytes("z"));
  sender.join();
  // An interrupted port stops waiting.
  port->interrupt();
  // With the port interrupted, read_some returns empty at once even though the timeout is
  // unbounded.
  EXPECT_TRUE(port->read_some(100).empty());
}

TEST_F(PosixSerialPortTest, CountsWaitingBytesAndDiscardsThem) {
  pty.write(to_bytes("hello"));
  EXPECT_EQ(wait_for_waiting(*port, 5), 5u);
  port->reset_input_buffer();
  EXPECT_EQ(port->in_waiting(), 0u);
  port->reset_output_buffer();
}

TEST_F(PosixSerialPortTest, UnboundedReadReturnsWhenDataArrives) {
  std::thread sender([this] {
    std::this_thread::sleep_for(milliseconds(100));
    pty.write(to_bytes("late"));
  });
  // Under the default unbounded timeout, read(4) blocks until the sender's 4 bytes arrive about
  // 100 ms later.
  const Bytes got = port->read(4);
  sender.join();
  EXPECT_EQ(got, to_bytes("late"));
}

TEST_F(PosixSerialPortTest, WriteGivesUpAfterWriteTimeoutWhenNobodyReads) {
  ASSERT_TRUE(port->set_write_timeout(0.2));
  // 4 MiB with nobody reading the master keeps the write blocked until the 0.2 s write timeout
  // ends it.
  const Bytes big(4 * 1024 * 1024, 0x55);
  EXPECT_EQ(thrown_text<SerialPortError>([&] { port->write(big); }), "Write timeout");
}

TEST_F(PosixSerialPortTest, ModemLinesWithoutHardwareAreRecorded) {
  // A pty has no modem lines, yet dtr() reports the last value set, and setting RTS in between
  // leaves it alone.
  port->set_dtr(false);
  port->set_rts(true);
  EXPECT_FALSE(port->dtr());
  port->set_rts(false);
  port->set_dtr(true);
  EXPECT_TRUE(port->dtr());
}

TEST_F(PosixSerialPortTest, VanishedDeviceIsASerialPortErrorNamingThePort) {
  // With the master closed the slave read fails, and the error text must contain the port's name.
  pty.close_master();
  port->set_read_timeout(1.0);
  const std::string error = thrown_text<SerialPortError>([&] { port->read(1); });
  EXPECT_NE(error.find(pty.slave_name()), std::string::npos) << error;
}

TEST_F(PosixSerialPortTest, CloseIsIdempotentAndLaterUseNamesThePort) {
  port->close();
  // The second close does nothing; only use after close throws.
  port->close();
  EXPECT_FALSE(port->is_open());
  const std::string error = thrown_text<SerialPortError>([&] { port->read(1); });
  EXPECT_NE(error.find(pty.slave_name()), std::string::npos) << error;
}

TEST(OpenSerialPort, FailuresNameThePortAndTheReason) {
  struct Case {
    std::string device;
    std::string message;
  };
  const Case cases[] = {
      {"/dev/ttyUSB9-missing", "Could not open port /dev/ttyUSB9-missing: No such file or directory"},
      {"/dev/null", "Could not open port /dev/null: not a serial port (Inappropriate ioctl for device)"},
      {"/", "Could not open port /: Is a directory"},
      {"", "Could not open port: no port name given"},
  };
  // Each case checks the exact text: a missing path, a non-terminal device, a directory, and an
  // empty name that is refused with its own message.
  for (const auto& c : cases) {
    EXPECT_EQ(thrown_text<SerialPortError>([&] { open_serial_port(c.device); }), c.message);
  }
}

TEST(UsbHardwareId, UppercaseFourDigitIdsAndOptionalSerial) {
  // IDs are zero-padded uppercase hex, so 0x403 becomes 0403; the SER part appears only when a
  // serial is given.
  EXPECT_EQ(usb_hardware_id(0x10c4, 0xea60, "0001"), "USB VID:PID=10C4:EA60 SER=0001");
  EXPECT_EQ(usb_hardware_id(0x403, 0x6001, std::nullopt), "USB VID:PID=0403:6001");
}

TEST(ListSerialPorts, SortedByDeviceWithEveryFieldFilled) {
  // Runs on whatever ports the machine has; with none, the list is trivially sorted and the loop
  // checks nothing.
  const auto ports = list_serial_ports();
  EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end(),
                             [](const auto& a, const auto& b) { return a.device < b.device; }));
  for (const auto& p : ports) {
    EXPECT_FALSE(p.description.empty()) << p.device;
    EXPECT_FALSE(p.hwid.empty()) << p.device;
  }
}

}  // namespace
}  // namespace tovask
