// A device that never stops sending, or that sends one byte at a time, behind a network port
// (fake_port_server.h floods or trickles): connecting and a command's wait for its answer end
// with the engine's error within their time-outs, and what the port holds stays bounded.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "engine/loader/esp_loader.h"
#include "engine/platform/network_serial_port.h"
#include "engine/platform/serial_port.h"
#include "fake_port_server.h"
#include "support/bounded_run.h"
#include "support/capture_output.h"
#include "support/expect_fatal.h"

namespace tovask {
namespace {

using namespace std::chrono_literals;
using test::FakePortServer;
using testing::bounded_run;
using testing::thrown_text;

FakePortServer::Behaviour raw_server() {
  FakePortServer::Behaviour behaviour;
  behaviour.telnet = false;
  return behaviour;
}

// Two resets with two SYNC tries each: enough to show each try is bounded.
constexpr ConnectPolicy SHORT_CONNECT{1, 2, 0.05};

Bytes frame_without_end() {
  Bytes bytes{0xC0};
  bytes.insert(bytes.end(), 100000, 0x02);
  return bytes;
}

// Whatever comes, connecting ends at once with the error the stream earns, and the port holds
// no more than its bound afterwards.
TEST(FloodingDevice, ConnectingEndsWithTheErrorOfWhatCame) {
  struct Case {
    const char* name;
    Bytes pattern;
    std::string error;
  };
  // (Each try discards what waits first, so a try starts anywhere in the stream: only
  // streams that look the same everywhere give one error.)
  const Case cases[] = {
      {"bytes outside any frame", to_bytes("U"), "Invalid head of packet (0x55)"},
      {"empty frames", Bytes{0xC0}, "Response doesn't match request"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePortServer server(raw_server());
    testing::CaptureOutput out;
    const std::shared_ptr<SerialPort> port = open_loader_port(server.locator());
    server.flood(c.pattern);
    bounded_run(
        20s,
        [&] {
          EXPECT_FATAL(ESPLoader::detect_chip(port, 115200, ResetMode::no_reset, false, SHORT_CONNECT),
                       "Failed to connect to Espressif device: " + c.error);
        },
        [&] { server.stop_sending(); });
    EXPECT_LE(port->in_waiting(), NetworkSerialPort::MAX_WAITING);
    EXPECT_NE(out.text().find("Connecting.....__\n"), std::string::npos) << out.text();
  }
}

// The same in the middle of a job: the command waiting for its answer ends with the error.
TEST(FloodingDevice, ACommandWaitingForItsAnswerEndsWithTheError) {
  struct Case {
    const char* name;
    Bytes pattern;
    std::string error;
  };
  const Case cases[] = {
      {"bytes outside any frame", to_bytes("U"), "Invalid head of packet (0x55)"},
      {"empty frames", Bytes{0xC0}, "Response doesn't match request"},
      {"a frame without end", frame_without_end(), "Invalid packet: no end of frame after 65600 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePortServer server(raw_server());
    testing::CaptureOutput out;
    ESPLoader loader(server.locator());
    loader.connect(ResetMode::no_reset_no_sync);
    server.flood(c.pattern);
    bounded_run(
        20s, [&] { EXPECT_FATAL(loader.read_reg(0x60000078), c.error); }, [&] { server.stop_sending(); });
    EXPECT_LE(loader.port()->in_waiting(), NetworkSerialPort::MAX_WAITING);
  }
}

// One byte every 20 ms never lets a read's time-out run out between two bytes; the wait for a
// whole answer is bounded all the same.
TEST(TricklingDevice, EachSyncTryEndsAtItsTimeOut) {
  FakePortServer server(raw_server());
  testing::CaptureOutput out;
  const std::shared_ptr<SerialPort> port = open_loader_port(server.locator());
  server.trickle(Bytes{0xC0}, 20ms);  // an empty frame every 40 ms, never an answer
  const std::string error = thrown_text([&] {
    // Four tries of 0.1 s and their pauses; a try waiting for a hundred empty frames takes 4 s.
    const double took = bounded_run(
        5s, [&] { ESPLoader::detect_chip(port, 115200, ResetMode::no_reset, false, SHORT_CONNECT); },
        [&] { server.stop_sending(); });
    EXPECT_LT(took, 5.0);
  });
  EXPECT_EQ(error.rfind("Failed to connect to Espressif device: Timed out waiting for packet ", 0), 0u) << error;
}

TEST(TricklingDevice, AFrameThatNeverEndsTimesOutAsAWhole) {
  struct Case {
    const char* name;
    double timeout;
    std::function<void(ESPLoader&)> wait;
  };
  const Case cases[] = {
      // A command's answer, within the command's time-out.
      {"command", 1.0, [](ESPLoader& loader) { loader.command(0x0A, Bytes(4), 0, true, 1.0); }},
      // A frame read outside a command (the stub's greeting, read-back data), within the
      // port's standing read time-out.
      {"plain read", 1.0,
       [](ESPLoader& loader) {
         loader.port()->set_read_timeout(1.0);
         loader.read();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePortServer server(raw_server());
    testing::CaptureOutput out;
    ESPLoader loader(server.locator());
    loader.connect(ResetMode::no_reset_no_sync);
    Bytes slow = {0xC0};
    slow.insert(slow.end(), 10000, 0x01);
    server.trickle(slow, 20ms);
    const double took = bounded_run(
        std::chrono::milliseconds(static_cast<int>(c.timeout * 1000) + 3000),
        [&] { EXPECT_FATAL(c.wait(loader), "Timed out waiting for packet content"); },
        [&] { server.stop_sending(); });
    EXPECT_GE(took, c.timeout - 0.05);
  }
}

}  // namespace
}  // namespace tovask
