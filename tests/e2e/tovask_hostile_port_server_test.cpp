// The tovask binary against a port server that never stops sending, or sends one byte every
// 50 ms (tests/engine/fake_port_server.h): read_mac ends, within the time a failed connection
// takes, with one fatal error naming what came.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "tests/engine/fake_port_server.h"
#include "tovask_process.h"

namespace tovask::test {
namespace {

using namespace std::chrono_literals;

struct HostileCase {
  const char* name;
  bool telnet;
  Bytes pattern;
  std::chrono::milliseconds interval;  // zero: as fast as tovask takes it
  std::string error;                   // the start of the fatal error
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class HostilePortServer : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostilePortServer, ReadMacEndsWithOneErrorNamingWhatCame) {
  const HostileCase& c = GetParam();
  FakePortBehaviour behaviour;
  behaviour.telnet = c.telnet;
  FakePortServer server(behaviour);
  if (c.interval.count() > 0) {
    server.trickle(c.pattern, c.interval);
  } else {
    server.flood(c.pattern);
  }
  // A failed connection with the default reset's pauses: about 17 s against a flood, 24 s
  // against the trickle (every try waits out its 0.1 s); a hang, or a wait restarted by every
  // byte (the trickle took over 200 s), runs into the limit.
  const RunResult r = run_tovask({"--port", server.locator(), "read_mac"}, 90s);
  EXPECT_NE(r.status, -1) << "still running after 90 s\n" << r.out;
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_EQ(count(r.out, "A fatal error occurred: "), 1) << r.out;
  EXPECT_NE(r.out.find("\nA fatal error occurred: " + c.error), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("Connecting..."), std::string::npos) << r.out;
}

// Each case waits out a whole failed connection, so each is a test of its own and they run
// side by side.
INSTANTIATE_TEST_SUITE_P(
    Servers, HostilePortServer,
    ::testing::Values(
        HostileCase{"SocketFlood", false, to_bytes("U"), 0ms,
                    "Failed to connect to Espressif device: Invalid head of packet (0x55)"},
        HostileCase{"Rfc2217Flood", true, to_bytes("U"), 0ms,
                    "Failed to connect to Espressif device: Invalid head of packet (0x55)"},
        // A delimiter every 50 ms: every SYNC try gets bytes, never an answer.
        HostileCase{"SocketTrickle", false, Bytes{0xC0}, 50ms,
                    "Failed to connect to Espressif device: Timed out waiting for packet "}),
    [](const ::testing::TestParamInfo<HostileCase>& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace tovask::test
