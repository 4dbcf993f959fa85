// The RFC 2217 and raw TCP ports against a port server in the test (fake_port_server.h):
// negotiation, confirmations, IAC escaping both ways, input purges, time-outs, a server that
// goes away, never answers or never stops sending, and interrupt().

#include <gtest/gtest.h>

#include <thread>

#include "engine/common/stop_signal.h"
#include "engine/platform/network_serial_port.h"
#include "engine/platform/rfc2217_serial_port.h"
#include "engine/platform/serial_port.h"
#include "fake_port_server.h"
#include "support/bounded_run.h"
#include "support/capture_output.h"
#include "support/expect_fatal.h"

namespace tovask {
namespace {

using test::FakePortServer;
using tovask::testing::thrown_text;
using Behaviour = FakePortServer::Behaviour;

// All 256 values in order, including 0xFF, which the telnet layer must escape on the way out and
// unescape on the way in.
Bytes all_byte_values() {
  Bytes bytes(256);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

// Big-endian word, the byte order of the baud-rate value in RFC 2217; 115200 = 0x0001C200 gives 0
// 1 194 0.
Bytes u32be(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

// Renders each command as "code: v1 v2;", for example "2: 8;", so whole sequences compare as one
// string.
std::string commands_text(const std::vector<FakePortServer::Command>& commands) {
  std::string text;
  for (const auto& c : commands) {
    text += std::to_string(c.code) + ":";
    for (auto b : c.value) text += " " + std::to_string(b);
    text += ";";
  }
  return text;
}

TEST(Rfc2217Port, OpensNegotiatedAt115200_8N1WithBothLinesAsserted) {
  FakePortServer server;
  auto port = open_serial_port(server.locator());
  EXPECT_EQ(port->name(), server.locator());
  EXPECT_TRUE(port->is_open());
  EXPECT_EQ(port->baudrate(), 115200u);
  // With no read timeout, reads wait without bound by default.
  EXPECT_FALSE(port->read_timeout().has_value());
  EXPECT_TRUE(port->dtr());
  // Baud rate, data size 8, no parity, 1 stop bit, no flow control, DTR on, RTS on.
  EXPECT_EQ(commands_text(server.commands(7)), "1: 0 1 194 0;2: 8;3: 1;4: 1;5: 1;5: 8;5: 11;");
  // The client offered binary, suppress go-ahead and the COM-PORT-OPTION, and asked for binary and SGA.
  const auto options = server.options();
  for (const auto& wanted : std::vector<std::pair<std::uint8_t, std::uint8_t>>{
           {telnet::WILL, 0}, {telnet::WILL, 3}, {telnet::WILL, 44}, {telnet::DO, 0}, {telnet::DO, 3}}) {
    // Each wanted option only needs to appear somewhere in what the server saw; order and extra
    // options do not matter.
    EXPECT_NE(std::find(options.begin(), options.end(), wanted), options.end())
        << int(wanted.first) << " " << int(wanted.second);
  }
}

TEST(Rfc2217Port, EveryByteValueCrossesUnchangedBothWays) {
  FakePortServer server;
  auto port = open_serial_port(server.locator());
  const Bytes bytes = all_byte_values();
  port->write(bytes);
  // server.data(n) gathers the first n data bytes the server received, after telnet unescaping.
  EXPECT_EQ(server.data(bytes.size()), bytes);

  // A notification between the data must not show in it.
  server.send_data(Bytes(bytes.begin(), bytes.begin() + 200));
  // A COM-PORT notification whose value contains 0xFF arrives between the two data parts; the read
  // must drop it and return only the 256 data bytes.
  server.send_raw(telnet::subnegotiation(telnet::OPTION_COM_PORT, Bytes{107, 0xFF}));
  server.send_data(Bytes(bytes.begin() + 200, bytes.end()));
  port->set_read_timeout(5.0);
  EXPECT_EQ(port->read(bytes.size()), bytes);
  // With a zero timeout, in_waiting shows that nothing beyond the data was left over.
  port->set_read_timeout(0.0);
  EXPECT_EQ(port->in_waiting(), 0u);
}

TEST(Rfc2217Port, BaudRateChangesOnlyWhenTheServerConfirmsIt) {
  {
    FakePortServer server;
    auto port = open_serial_port(server.locator());
    port->set_baudrate(921600);
    EXPECT_EQ(port->baudrate(), 921600u);
    // The eighth command is the new rate, sent in network byte order.
    EXPECT_EQ(server.commands(8).back().value, u32be(921600));
    // A rate of 0 fails and names the port, with nothing after the locator.
    EXPECT_EQ(thrown_text<SerialPortError>([&] { port->set_baudrate(0); }),
              "Could not set baud rate 0 on port " + server.locator());
  }
  struct Case {
    Behaviour behaviour;
    std::string query;
    std::string message;  // after the locator
  };
  Behaviour altered;
  altered.baud_answer = 9600;
  Behaviour silent;
  silent.answer_baud = false;
  // Opening itself sets 115200, so a server that answers with another rate, or never answers,
  // fails at open_serial_port.
  const Case cases[] = {
      {altered, "", ": the server answered with rate 9600"},
      {silent, "?timeout=0.2", ": the server did not confirm it within 0.2 s"},
  };
  for (const Case& c : cases) {
    FakePortServer server(c.behaviour);
    EXPECT_EQ(thrown_text<SerialPortError>([&] { open_serial_port(server.locator(c.query)); }),
              "Could not set baud rate 115200 on port " + server.locator(c.query) + c.message);
  }
}

TEST(Rfc2217Port, UnansweredLineChangesAreWaitedOnOnceOrNeverWhenTold) {
  Behaviour silent;
  silent.answer_control = false;
  struct Case {
    std::string query;
    bool warns;
  };
  // With ign_set_control the unanswered changes are never waited on, so there is no warning.
  for (const Case& c : {Case{"?timeout=0.2", true}, Case{"?timeout=0.2&ign_set_control", false}}) {
    FakePortServer server(silent);
    testing::CaptureOutput output;
    auto port = open_serial_port(server.locator(c.query));
    port->set_dtr(false);
    port->set_rts(true);
    port->set_dtr(true);
    EXPECT_TRUE(port->dtr());
    const auto commands = server.commands(10);
    ASSERT_EQ(commands.size(), 10u);
    // The first five commands are opening's rate and line settings; commands 5 and 6 are its DTR
    // on (8) and RTS on (11). They are followed by the test's DTR off (9), RTS on (11) and DTR on
    // (8).
    EXPECT_EQ(commands_text({commands.begin() + 5, commands.end()}), "5: 8;5: 11;5: 9;5: 11;5: 8;");
    // Only the first unconfirmed change waits its 0.2 s and warns; later changes are sent without
    // waiting.
    EXPECT_EQ(output.text(), c.warns ? "WARNING: " + server.locator(c.query) +
                                           " did not confirm the DTR change within 0.2 s; DTR and RTS changes are "
                                           "sent without waiting from now on (add ?ign_set_control to the port to "
                                           "skip this wait).\n"
                                     : "");
  }
}

TEST(Rfc2217Port, InputPurgeDropsWhatLeftThePortBeforeItAndKeepsWhatCameAfter) {
  Behaviour behaviour;
  // The server sends "stale" before it answers the purge, standing for data that left the board
  // before the purge.
  behaviour.before_purge_answer = to_bytes("stale");
  FakePortServer server(behaviour);
  auto port = open_serial_port(server.locator());
  server.send_data(to_bytes("older"));
  port->set_read_timeout(5.0);
  // Two bytes are read, so "der" is still waiting when the purge comes.
  EXPECT_EQ(port->read(2), to_bytes("ol"));
  port->reset_input_buffer();
  // The leftover "der" and the "stale" sent before the answer are both gone.
  EXPECT_EQ(port->in_waiting(), 0u);
  // An input purge sends value 1; the output purge at 748 sends 2, with commands(9) waiting until
  // that ninth command arrives.
  EXPECT_EQ(server.commands().back().value, Bytes{1});
  server.send_data(to_bytes("fresh"));
  EXPECT_EQ(port->read(5), to_bytes("fresh"));
  port->reset_output_buffer();
  EXPECT_EQ(server.commands(9).back().value, Bytes{2});
}

TEST(Rfc2217Port, AServerThatDoesNotAnswerPurgesCostsOneWaitOnly) {
  Behaviour behaviour;
  behaviour.answer_purge = false;
  FakePortServer server(behaviour);
  auto port = open_serial_port(server.locator("?timeout=0.2"));
  // The first purge waits the locator's 0.2 s without an answer; the second does not wait again.
  port->reset_input_buffer();
  port->reset_input_buffer();
  server.send_data(to_bytes("ok"));
  port->set_read_timeout(5.0);
  // Data still flows after the unanswered purges.
  EXPECT_EQ(port->read(2), to_bytes("ok"));
}

TEST(Rfc2217Port, ServersThatAreNotRfc2217OnesAreNamed) {
  struct Case {
    Behaviour behaviour;
    std::string message;
  };
  Behaviour refuse;
  refuse.com_port = Behaviour::ComPort::refuse;
  Behaviour silent;
  silent.com_port = Behaviour::ComPort::silent;
  const Case cases[] = {
      {refuse, ": the server refuses RFC 2217 port control (for a server that only passes bytes, use socket://)"},
      {silent, ": the server did not take up RFC 2217 port control within 0.2 s (is it an RFC 2217 server?)"},
  };
  for (const Case& c : cases) {
    FakePortServer server(c.behaviour);
    const std::string locator = server.locator("?timeout=0.2");
    // A refusal and a silence give different messages, so users can tell a raw-bytes server from
    // one that is slow or is not RFC 2217.
    EXPECT_EQ(thrown_text<SerialPortError>([&] { open_serial_port(locator); }), "Could not open port " + locator + c.message);
  }
}

TEST(NetworkPorts, ReadsEndAtTheirTimeOutWithWhatArrived) {
  for (bool telnet : {true, false}) {
    Behaviour behaviour;
    behaviour.telnet = telnet;
    FakePortServer server(behaviour);
    testing::CaptureOutput quiet;
    auto port = open_serial_port(server.locator());
    server.send_data(to_bytes("abc"));
    port->set_read_timeout(0.2);
    // A read of 10 bytes ends at the 0.2 s timeout with the 3 that arrived, and the next read
    // returns nothing.
    EXPECT_EQ(port->read(10), to_bytes("abc")) << server.locator();
    EXPECT_EQ(port->read(1), Bytes{}) << server.locator();
    // read_some: what has arrived, at most `max`, after waiting for the first byte.
    server.send_data(to_bytes("defgh"));
    port->set_read_timeout(5.0);
    // read_some waits for the first byte, then returns 1 to 3 of what has arrived.
    const Bytes first = port->read_some(3);
    EXPECT_FALSE(first.empty());
    EXPECT_LE(first.size(), 3u);
    port->set_read_timeout(0.2);
    // The remainder is whatever read_some left out of the 5 bytes sent.
    Bytes rest = port->read(5 - first.size());
    Bytes all = first;
    append(all, rest);
    EXPECT_EQ(all, to_bytes("defgh")) << server.locator();
    EXPECT_EQ(port->read_some(4), Bytes{}) << server.locator();
  }
}

// A server that stops taking data ends a write at the write time-out, with the port named.
TEST(NetworkPorts, AServerThatStopsReadingIsAWriteTimeoutNamingThePort) {
  for (bool telnet : {true, false}) {
    Behaviour behaviour;
    behaviour.telnet = telnet;
    FakePortServer server(behaviour);
    testing::CaptureOutput quiet;
    auto port = open_serial_port(server.locator());
    server.stop_reading();
    // Returns whether the timeout could be set; the test needs it set.
    ASSERT_TRUE(port->set_write_timeout(0.3));
    // 64 MiB, so the write cannot finish into the socket buffers alone.
    const Bytes big(64u << 20, 0x55);  // more than the connection's buffers hold
    const std::string text = thrown_text<SerialPortError>([&] { port->write(big); });
    EXPECT_EQ(text.rfind("Write timeout on port " + server.locator() + ": the server did not take the ", 0), 0u)
        << text;
    EXPECT_NE(text.find(" bytes being sent within 0.3 s"), std::string::npos) << text;
  }
}

TEST(NetworkPorts, AClosedConnectionIsAnErrorNamingThePortNeverAWait) {
  for (bool telnet : {true, false}) {
    Behaviour behaviour;
    behaviour.telnet = telnet;
    FakePortServer server(behaviour);
    testing::CaptureOutput quiet;
    auto port = open_serial_port(server.locator());
    server.drop();
    // Even with no timeout, a closed connection is an error at once rather than a wait without
    // end.
    port->set_read_timeout(std::nullopt);
    EXPECT_EQ(thrown_text<SerialPortError>([&] { port->read(1); }),
              "Could not read from port " + server.locator() + ": the server closed the connection");
    port->close();
    EXPECT_FALSE(port->is_open());
    // After close, writes fail with a "not open" message naming the port.
    EXPECT_EQ(thrown_text<SerialPortError>([&] { port->write(Bytes{1}); }), "Port " + server.locator() + " is not open");
  }
}

TEST(NetworkPorts, ARefusedConnectionNamesTheServer) {
  int free_port = 0;
  {
    // The server is destroyed at the end of the block, leaving a port number that was free a
    // moment ago and has no listener.
    FakePortServer gone;  // a port that was just free and has no listener any more
    free_port = gone.port();
  }
  for (const char* scheme : {"rfc2217", "socket"}) {
    const std::string locator = std::string(scheme) + "://127.0.0.1:" + std::to_string(free_port);
    EXPECT_EQ(thrown_text<SerialPortError>([&] { open_serial_port(locator); }),
              "Could not open port " + locator + ": could not connect to 127.0.0.1 port " + std::to_string(free_port) +
                  ": Connection refused");
  }
  // Only the prefix is compared; what follows "(" comes from the resolver.
  EXPECT_EQ(thrown_text<SerialPortError>([&] { open_serial_port("socket://no-such-host.invalid:4000"); })
                .rfind("Could not open port socket://no-such-host.invalid:4000: cannot find host no-such-host.invalid (", 0),
            0u);
}

TEST(NetworkPorts, InterruptEndsAnUnboundedReadAndLaterWrites) {
  for (bool telnet : {true, false}) {
    Behaviour behaviour;
    behaviour.telnet = telnet;
    FakePortServer server(behaviour);
    StopSignal stop;
    std::shared_ptr<SerialPort> port;
    {
      // The port is opened while the scope is active; the stop requested after the scope ends
      // still reaches it.
      StopSignal::Scope scope(stop);
      testing::CaptureOutput quiet;
      port = open_serial_port(server.locator());
    }
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      stop.request_stop();
    });
    // With no timeout set the read would wait for ever; the stop 50 ms later ends it with no data.
    EXPECT_EQ(port->read(1), Bytes{});
    stopper.join();
    // Once stopped, later writes fail with an "interrupted" message naming the port.
    EXPECT_EQ(thrown_text<SerialPortError>([&] { port->write(Bytes{1}); }),
              "Writing to port " + server.locator() + " was interrupted");
    port->close();
  }
}

// A server sending faster than the port is read: what waits is held to the bound (the rest
// stays with the server), and reads, also of more than the bound, get every byte in order.
TEST(NetworkPorts, AServerThatNeverStopsSendingIsHeldToTheBoundOfWaitingData) {
  const Bytes pattern = to_bytes("0123456789abcdefg");  // 17 bytes: no power of two lines up with it
  for (bool telnet : {true, false}) {
    SCOPED_TRACE(telnet ? "rfc2217" : "socket");
    Behaviour behaviour;
    behaviour.telnet = telnet;
    FakePortServer server(behaviour);
    testing::CaptureOutput quiet;
    auto port = open_serial_port(server.locator());
    // Up to 32 MiB of the 17-byte pattern, much more than the port holds.
    server.flood(pattern, 32u << 20);
    // Polls for about 200 ms while the flood runs; what waits must never pass the bound.
    for (int i = 0; i < 20; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_LE(port->in_waiting(), NetworkSerialPort::MAX_WAITING);
    }
    port->set_read_timeout(5.0);
    // More than twice the bound, so the read must keep pulling from the server beyond what was
    // buffered.
    const std::size_t n = 2 * NetworkSerialPort::MAX_WAITING + 5;
    Bytes got = port->read_some(4096);
    append(got, port->read(n - got.size()));
    ASSERT_EQ(got.size(), n);
    std::size_t wrong = 0;
    // Byte i must equal pattern[i % 17]; one dropped or repeated byte would shift every byte after
    // it.
    for (std::size_t i = 0; i < n; ++i) wrong += got[i] != pattern[i % pattern.size()];
    EXPECT_EQ(wrong, 0u);
    EXPECT_LE(port->in_waiting(), NetworkSerialPort::MAX_WAITING);
    // Discarding input takes a bounded share of the flood, however long it goes on.
    testing::bounded_run(std::chrono::seconds(5), [&] { port->reset_input_buffer(); }, [&] { server.stop_sending(); });
    EXPECT_LE(port->in_waiting(), NetworkSerialPort::MAX_WAITING);
  }
}

// Telnet commands carry no data: a server sending nothing else keeps the connection busy, but
// a read still ends at its time-out, and a wait for a confirmation at the locator's.
TEST(Rfc2217Port, AServerSendingOnlyTelnetCommandsCannotHoldUpAWait) {
  Behaviour behaviour;
  // Purges are left unconfirmed so the last step waits the whole locator timeout.
  behaviour.answer_purge = false;
  FakePortServer server(behaviour);
  auto port = open_serial_port(server.locator("?timeout=0.3"));
  // IAC followed by 241 is telnet NOP, repeated endlessly; no data byte ever arrives.
  server.flood(Bytes{telnet::IAC, 241});  // NOP, without end
  port->set_read_timeout(0.3);
  // Both read_some and read return empty at the 0.3 s read timeout, even though the connection
  // never goes quiet.
  testing::bounded_run(std::chrono::seconds(3), [&] { EXPECT_EQ(port->read_some(16), Bytes{}); },
                       [&] { server.stop_sending(); });
  testing::bounded_run(std::chrono::seconds(3), [&] { EXPECT_EQ(port->read(16), Bytes{}); },
                       [&] { server.stop_sending(); });
  // The purge is never confirmed: waited on for the locator's 0.3 s, not for as long as the NOPs come.
  testing::bounded_run(std::chrono::seconds(3), [&] { port->reset_input_buffer(); }, [&] { server.stop_sending(); });
}

// A server that floods data while the port waits for its confirmation: the confirmation is
// found among it, and what waits stays within the bound.
TEST(Rfc2217Port, AConfirmationIsFoundInAFloodOfData) {
  FakePortServer server;
  auto port = open_serial_port(server.locator());
  server.flood(to_bytes("U"), 32u << 20);
  // Lets data pile up before the rate change, so the confirmation has to be picked out of a full
  // buffer.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  testing::bounded_run(std::chrono::seconds(5), [&] { port->set_baudrate(460800); }, [&] { server.stop_sending(); });
  EXPECT_EQ(port->baudrate(), 460800u);
  EXPECT_LE(port->in_waiting(), NetworkSerialPort::MAX_WAITING);
}

TEST(SocketPort, PassesBytesAsTheyAreAndWarnsOnceThatLinesDoNotReachTheBoard) {
  Behaviour behaviour;
  behaviour.telnet = false;
  FakePortServer server(behaviour);
  testing::CaptureOutput output;
  auto port = open_serial_port(server.locator());
  // Expected exactly once, although three calls below could each warn.
  const std::string warning = "WARNING: " + server.locator() +
                              " passes data only: no reset through DTR/RTS and no baud rate change reach the board. "
                              "Put the board in its serial loader yourself; connecting goes on as with --before "
                              "no_reset.\n";
  port->set_dtr(false);
  port->set_rts(true);
  port->set_baudrate(9600);
  EXPECT_EQ(output.text(), warning);
  // dtr() reports the value last set, although nothing reaches the board.
  EXPECT_FALSE(port->dtr());

  const Bytes bytes = all_byte_values();
  port->write(bytes);
  EXPECT_EQ(server.data(bytes.size()), bytes);
  server.send_data(bytes);
  port->set_read_timeout(5.0);
  EXPECT_EQ(port->read(bytes.size()), bytes);

  // Once data has flowed the rate cannot change behind the server's back.
  port->set_baudrate(9600);
  EXPECT_EQ(thrown_text<SerialPortError>([&] { port->set_baudrate(921600); }),
            "Could not set baud rate 921600 on port " + server.locator() +
                ": a socket:// server keeps its own rate (use rfc2217:// to change it, or --baud 9600)");
  // The output still holds the single warning from before.
  EXPECT_EQ(output.text(), warning);
}

}  // namespace
}  // namespace tovask
