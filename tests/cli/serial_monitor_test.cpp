// The serial monitor's loop against in-memory ports (and a raw TCP port server for socket://):
// the bytes each way, the ends (Ctrl-], duration, end of input, stop), the reset lines, and a
// port that goes away and comes back.
#include "engine/cli/serial_monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/common/stop_signal.h"
#include "engine/loader/esp_loader.h"
#include "engine/platform/serial_port.h"
#include "support/capture_output.h"
#include "support/fake_port.h"
#include "tests/engine/fake_port_server.h"

namespace tovask {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// An in-memory port whose reads wait out their time-out when nothing is there, as a real
// port's do, and which can fail as an unplugged one does.
class MonitorPort : public testing::FakePort {
 public:
  // With nothing fed, the read either fails as an unplugged port would or sleeps out the port's
  // read time-out and returns empty, so the monitor loop does not spin.
  Bytes read_some(std::size_t max) override {
    if (in_waiting() == 0) {
      if (fail_when_drained) throw SerialPortError("Could not read from port fake: the device has disconnected");
      std::this_thread::sleep_for(std::chrono::duration<double>(read_timeout().value_or(0.0)));
      return {};
    }
    return FakePort::read_some(max);
  }
  // When fail_writes is set, writing throws the disconnect error instead of recording the data.
  void write(ByteView data) override {
    if (fail_writes) throw SerialPortError("Could not write to port fake: the device has disconnected");
    FakePort::write(data);
  }
  // When fail_lines is set, changing RTS throws the disconnect error, as an unplugged port would
  // during a reset.
  void set_rts(bool state) override {
    if (fail_lines) throw SerialPortError("Could not set RTS on port fake: the device has disconnected");
    FakePort::set_rts(state);
  }

  // Once what was fed has been read, reads fail.
  bool fail_when_drained = false;
  bool fail_writes = false;
  bool fail_lines = false;
};

// The user's side: each read takes the next step (bytes, none typed within the wait, or
// nullopt for the end of input);
// past the steps, the input ends or stays silent.
class ScriptedInput : public MonitorInput {
 public:
  ScriptedInput(bool interactive, std::vector<std::optional<Bytes>> steps, bool ends_after_steps)
      : _interactive(interactive), _steps(steps.begin(), steps.end()), _ends(ends_after_steps) {}

  bool interactive() const override { return _interactive; }
  // Counts every read. A step of empty bytes sleeps for the whole wait, as a read with nothing
  // typed would. A nullopt step reports the end of input.
  std::optional<Bytes> read(double seconds) override {
    ++reads;
    if (!_steps.empty()) {
      std::optional<Bytes> step = std::move(_steps.front());
      _steps.pop_front();
      // Nothing typed: the wait ran out.
      if (step && step->empty()) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      return step;
    }
    // Past the steps, the input either ends or keeps waiting silently, depending on
    // ends_after_steps.
    if (_ends) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return Bytes{};
  }

  int reads = 0;

 private:
  bool _interactive;
  std::deque<std::optional<Bytes>> _steps;
  bool _ends;
};

// Ports handed out in turn by the opener; an empty slot is a port that is not there (yet).
struct Harness {
  // Popped one per open attempt; a null entry makes that attempt fail, so a vanished port that
  // returns is modelled as {first, nullptr, ..., second}.
  std::deque<std::shared_ptr<SerialPort>> ports;
  std::vector<std::string> opened_names;
  Bytes output;
  std::vector<std::string> notices;
  std::function<void()> attached;
  MonitorSettings settings;

  // Short read slices and reopen intervals keep the tests fast. The linger is the time the monitor
  // keeps reading after the input ends.
  Harness() {
    settings.port = "fake";
    settings.read_slice = 0.01;
    settings.reopen_interval = 0.02;
    settings.input_end_linger = 0.2;
  }

  MonitorEnd run(MonitorInput& input) { return run_with(&input); }
  MonitorEnd run_without_input() { return run_with(nullptr); }

  // A null input makes the monitor run with no input to send.
  MonitorEnd run_with(MonitorInput* input) {
    const MonitorIo io{
        .open =
            [this](const std::string& name) {
              opened_names.push_back(name);
              // Running out of ports and a null slot both raise the same error a missing device
              // gives.
              if (ports.empty()) throw SerialPortError("Could not open port " + name + ": No such file or directory");
              std::shared_ptr<SerialPort> port = std::move(ports.front());
              ports.pop_front();
              if (!port) throw SerialPortError("Could not open port " + name + ": No such file or directory");
              return port;
            },
        .input = input,
        .board_output = [this](ByteView bytes) { output.insert(output.end(), bytes.begin(), bytes.end()); },
        .notice = [this](const std::string& line) { notices.push_back(line); },
        .attached = attached,
    };
    return run_serial_monitor(settings, io);
  }

  bool noticed(const std::string& line) const { return std::find(notices.begin(), notices.end(), line) != notices.end(); }
};

// Wall-clock seconds since start, used to check that a run lasted at least its duration but not
// far longer.
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

TEST(SerialMonitor, BoardBytesReachTheOutputByteForByteAndTypedBytesReachTheBoard) {
  Harness h;
  auto port = std::make_shared<MonitorPort>();
  Bytes all_values;
  for (int v = 0; v < 256; ++v) all_values.push_back(static_cast<std::uint8_t>(v));
  port->feed(bytes_of("ets Jan  8 2013,rst cause:2\r\n"));
  // Framing-like bytes and all 256 values check that nothing is escaped or dropped on the way out.
  port->feed(Bytes{0x00, 0xC0, 0xDB, 0xC0, 0x00});
  port->feed(all_values);
  h.ports.push_back(port);
  h.settings.baud = 74880;
  h.settings.duration = 0.3;
  // Not a terminal: every byte is data, 0x1D included.
  ScriptedInput input(false, {bytes_of("help\n"), Bytes{}, Bytes{0x00, 0xC0, MONITOR_QUIT_KEY, 0xFF}}, false);

  EXPECT_EQ(h.run(input), MonitorEnd::duration);

  Bytes expected = bytes_of("ets Jan  8 2013,rst cause:2\r\n");
  expected.insert(expected.end(), {0x00, 0xC0, 0xDB, 0xC0, 0x00});
  expected.insert(expected.end(), all_values.begin(), all_values.end());
  EXPECT_EQ(h.output, expected);
  Bytes typed = bytes_of("help\n");
  typed.insert(typed.end(), {0x00, 0xC0, MONITOR_QUIT_KEY, 0xFF});
  EXPECT_EQ(port->written, typed);
  EXPECT_EQ(port->baudrate(), 74880u);
  // The port is closed when the monitor returns.
  EXPECT_FALSE(port->is_open());
  EXPECT_EQ(h.notices, (std::vector<std::string>{
                           "--- tovask monitor on fake at 74880 baud, board reset; ends after 0.3 s ---",
                           "--- tovask monitor ends: 0.3 s passed ---",
                       }));
}

TEST(SerialMonitor, CtrlBracketAtATerminalEndsItAndIsNotSent) {
  Harness h;
  auto port = std::make_shared<MonitorPort>();
  h.ports.push_back(port);
  // At a terminal the quit key ends the run. "\r" before it is still sent, while "after" behind it
  // is dropped.
  ScriptedInput input(true, {bytes_of("ls"), Bytes{}, bytes_of("\r\x1d" "after")}, false);
  const auto start = Clock::now();

  EXPECT_EQ(h.run(input), MonitorEnd::quit_key);

  // Ends well before any time-out, since no duration is set and only the quit key can end it.
  EXPECT_LT(seconds_since(start), 2.0);
  EXPECT_EQ(port->written, bytes_of("ls\r"));
  EXPECT_FALSE(port->is_open());
  EXPECT_EQ(h.notices.front(), "--- tovask monitor on fake at 115200 baud, board reset; Ctrl-] to quit ---");
  EXPECT_EQ(h.notices.back(), "--- tovask monitor ends: Ctrl-] ---");
}

TEST(SerialMonitor, DurationEndsItWhateverTheInputDoes) {
  struct Case {
    const char* name;
    bool interactive;
    bool input_ends;
  };
  // A terminal, a pipe that never sends, and an input that ends at once must all run the full 0.4
  // s.
  for (const Case& c : {Case{"terminal", true, false}, Case{"silent pipe", false, false},
                        Case{"input at its end at once", false, true}}) {
    SCOPED_TRACE(c.name);
    Harness h;
    auto port = std::make_shared<MonitorPort>();
    port->feed(bytes_of("boot\n"));
    h.ports.push_back(port);
    h.settings.duration = 0.4;
    ScriptedInput input(c.interactive, {}, c.input_ends);
    const auto start = Clock::now();

    EXPECT_EQ(h.run(input), MonitorEnd::duration);

    const double took = seconds_since(start);
    // Even input that ends at once does not cut the run short when a duration is set.
    EXPECT_GE(took, 0.4);
    EXPECT_LT(took, 3.0);
    EXPECT_EQ(h.output, bytes_of("boot\n"));
  }
}

TEST(SerialMonitor, WithoutDurationTheEndOfInputEndsItOnceTheBoardHadTimeToAnswer) {
  Harness h;
  auto port = std::make_shared<MonitorPort>();
  h.ports.push_back(port);
  h.settings.input_end_linger = 0.3;
  // The board's answer arrives after the input has ended; it is still shown.
  struct AnsweringInput : ScriptedInput {
    AnsweringInput(MonitorPort& p) : ScriptedInput(false, {bytes_of("version\n")}, true), port(p) {}
    std::optional<Bytes> read(double seconds) override {
      std::optional<Bytes> got = ScriptedInput::read(seconds);
      // The answer is fed only once the input reports its end, so it reaching the output shows the
      // monitor keeps reading through the linger.
      if (!got) port.feed(bytes_of("v1.2\n"));
      return got;
    }
    MonitorPort& port;
  } input(*port);
  const auto start = Clock::now();

  EXPECT_EQ(h.run(input), MonitorEnd::input_end);

  const double took = seconds_since(start);
  // At least the 0.3 s linger passed before the run ended.
  EXPECT_GE(took, 0.3);
  EXPECT_LT(took, 3.0);
  EXPECT_EQ(port->written, bytes_of("version\n"));
  EXPECT_EQ(h.output, bytes_of("v1.2\n"));
  EXPECT_EQ(h.notices.front(), "--- tovask monitor on fake at 115200 baud, board reset; ends at the end of input ---");
  EXPECT_EQ(h.notices.back(), "--- tovask monitor ends: end of input ---");
}

// A front end with no input to give: nothing is sent, and no end of input ends the monitor
// (however long past the linger it runs); only the duration or a stop does.
TEST(SerialMonitor, WithoutInputOnlyTheDurationOrAStopEndsIt) {
  struct Case {
    const char* name;
    std::optional<double> duration;
    double stop_after;  // seconds; far past the duration where the duration is to end it
    MonitorEnd end;
    const char* start_line;
  };
  for (const Case& c :
       {Case{"duration", 0.5, 10.0, MonitorEnd::duration,
             "--- tovask monitor on fake at 115200 baud, board reset; no input; ends after 0.5 s ---"},
        Case{"stop", std::nullopt, 0.5, MonitorEnd::stopped,
             "--- tovask monitor on fake at 115200 baud, board reset; no input; ends when stopped ---"}}) {
    SCOPED_TRACE(c.name);
    Harness h;
    auto port = std::make_shared<MonitorPort>();
    port->feed(bytes_of("boot\n"));
    h.ports.push_back(port);
    h.settings.duration = c.duration;
    StopSignal stop;
    StopSignal ended;
    // Stops the monitor after stop_after seconds unless woken earlier by ended.
    std::thread stopper([&] {
      // Well past the input-end linger of 0.2 s; cut short once the monitor has ended.
      if (!ended.wait_for(c.stop_after)) stop.request_stop();
    });
    const auto start = Clock::now();
    MonitorEnd end{};
    {
      // The scope makes this stop signal the one the monitor watches, for the length of the run.
      const StopSignal::Scope scope(stop);
      end = h.run_without_input();
    }
    // Wakes the stopper so it does not sit out its 10 s wait after a duration ends the run.
    ended.request_stop();
    stopper.join();
    EXPECT_EQ(end, c.end);
    // 0.45 rather than 0.5 leaves room for timer rounding; either end must still come well after
    // the 0.2 s linger.
    EXPECT_GE(seconds_since(start), 0.45);
    EXPECT_LT(seconds_since(start), 3.0);
    EXPECT_EQ(h.output, bytes_of("boot\n"));
    // With no input, nothing is ever written to the board.
    EXPECT_TRUE(port->written.empty());
    EXPECT_EQ(h.notices.front(), c.start_line);
  }
}

TEST(SerialMonitor, HardResetReleasesIo0AndPulsesEnWhileNoResetLeavesTheLinesAlone) {
  using Line = testing::FakePort::LineChange;
  const auto seen = [](const std::vector<Line>& lines) {
    std::string text;
    for (const Line& l : lines) text += std::string(1, l.line) + (l.state ? "1 " : "0 ");
    return text;
  };
  for (const bool reset : {true, false}) {
    SCOPED_TRACE(reset ? "hard_reset" : "no_reset");
    Harness h;
    auto port = std::make_shared<MonitorPort>();
    h.ports.push_back(port);
    h.settings.hard_reset = reset;
    // 99 stays in place if attached is never called, which would make the check below fail.
    std::size_t lines_when_attached = 99;
    h.attached = [&] { lines_when_attached = port->lines.size(); };
    ScriptedInput input(true, {bytes_of("\x1d")}, false);
    EXPECT_EQ(h.run(input), MonitorEnd::quit_key);
    // No line changes came after attached, so the reset was complete before it was called.
    EXPECT_EQ(lines_when_attached, port->lines.size()) << "attached once the reset is done";
    // DTR off (IO0 high: the program starts, not the loader), then RTS on and off (EN low,
    // then high), each RTS change followed by DTR again at its state.
    EXPECT_EQ(seen(port->lines), reset ? "D0 R1 D0 R0 D0 " : "");
    EXPECT_EQ(h.notices.front(), reset ? "--- tovask monitor on fake at 115200 baud, board reset; Ctrl-] to quit ---"
                                       : "--- tovask monitor on fake at 115200 baud, attached without reset; "
                                         "Ctrl-] to quit ---");
  }
}

TEST(SerialMonitor, APortThatVanishesIsWaitedForAndTakenUpAgainAtTheSameRate) {
  Harness h;
  auto first = std::make_shared<MonitorPort>();
  first->feed(bytes_of("before\n"));
  first->fail_when_drained = true;
  auto second = std::make_shared<MonitorPort>();
  second->feed(bytes_of("after\n"));
  // Gone for two attempts to open it, then back.
  h.ports = {first, nullptr, nullptr, second};
  h.settings.baud = 74880;
  h.settings.duration = 1.0;
  ScriptedInput input(false, {}, false);

  EXPECT_EQ(h.run(input), MonitorEnd::duration);

  EXPECT_EQ(h.output, bytes_of("before\nafter\n"));
  EXPECT_EQ(h.opened_names, (std::vector<std::string>{"fake", "fake", "fake", "fake"}));
  EXPECT_EQ(second->baudrate(), 74880u);
  // The port that came back records no line changes at all.
  EXPECT_TRUE(second->lines.empty()) << "a port that comes back is not reset again";
  EXPECT_FALSE(first->is_open());
  EXPECT_FALSE(second->is_open());
  EXPECT_EQ(h.notices, (std::vector<std::string>{
                           "--- tovask monitor on fake at 74880 baud, board reset; ends after 1 s ---",
                           "--- fake vanished; waiting for it to come back (Could not read from port fake: the "
                           "device has disconnected) ---",
                           "--- fake is back ---",
                           "--- tovask monitor ends: 1 s passed ---",
                       }));
}

TEST(SerialMonitor, AFailedWriteIsAVanishedPortToo) {
  Harness h;
  auto first = std::make_shared<MonitorPort>();
  first->fail_writes = true;
  auto second = std::make_shared<MonitorPort>();
  h.ports = {first, second};
  h.settings.duration = 0.3;
  // Writing "lost" hits the failing port, which must be treated like a read failure: waited for
  // and reopened.
  ScriptedInput input(false, {bytes_of("lost")}, false);

  EXPECT_EQ(h.run(input), MonitorEnd::duration);

  EXPECT_TRUE(h.noticed("--- fake vanished; waiting for it to come back (Could not write to port fake: the device "
                        "has disconnected) ---"));
  EXPECT_TRUE(h.noticed("--- fake is back ---"));
}

TEST(SerialMonitor, APortThatFailsDuringTheResetIsAVanishedPortToo) {
  Harness h;
  auto first = std::make_shared<MonitorPort>();
  // The first port fails during the reset, before anything is read from it.
  first->fail_lines = true;
  auto second = std::make_shared<MonitorPort>();
  second->feed(bytes_of("up\n"));
  h.ports = {first, second};
  h.settings.duration = 0.3;
  ScriptedInput input(false, {}, false);

  EXPECT_EQ(h.run(input), MonitorEnd::duration);

  // Output comes from the second port only.
  EXPECT_EQ(h.output, bytes_of("up\n"));
  EXPECT_TRUE(h.noticed("--- fake vanished; waiting for it to come back (Could not set RTS on port fake: the device "
                        "has disconnected) ---"));
  EXPECT_TRUE(h.noticed("--- fake is back ---"));
}

TEST(SerialMonitor, WhileWaitingForThePortCtrlBracketAndTheDurationStillEndIt) {
  {
    SCOPED_TRACE("Ctrl-]");
    Harness h;
    auto port = std::make_shared<MonitorPort>();
    port->fail_when_drained = true;
    h.ports = {port};
    // Three empty waits give the reopen attempts time to fail before the quit key arrives.
    ScriptedInput input(true, {Bytes{}, Bytes{}, Bytes{}, bytes_of("x\x1d")}, false);
    EXPECT_EQ(h.run(input), MonitorEnd::quit_key);
    // What was typed while the port was away is never sent.
    EXPECT_TRUE(port->written.empty()) << "typed while the port is away: dropped";
    // More than one open was attempted while the port was away.
    EXPECT_GT(h.opened_names.size(), 1u);
  }
  {
    SCOPED_TRACE("duration, input at its end");
    Harness h;
    auto port = std::make_shared<MonitorPort>();
    port->fail_when_drained = true;
    h.ports = {port};
    h.settings.duration = 0.3;
    // Input that ends at once while the port is away still leaves the duration to end the run.
    ScriptedInput input(false, {}, true);
    const auto start = Clock::now();
    EXPECT_EQ(h.run(input), MonitorEnd::duration);
    EXPECT_LT(seconds_since(start), 3.0);
    // The port never comes back in this case, since every later open fails.
    EXPECT_FALSE(h.noticed("--- fake is back ---"));
  }
}

TEST(SerialMonitor, AStopRequestEndsIt) {
  Harness h;
  auto port = std::make_shared<MonitorPort>();
  h.ports = {port};
  ScriptedInput input(true, {}, false);
  StopSignal stop;
  std::thread stopper([&] {
    // The stop arrives after 200 ms, while the monitor is still running at a terminal with no
    // duration.
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  MonitorEnd end{};
  {
    const StopSignal::Scope scope(stop);
    end = h.run(input);
  }
  stopper.join();
  EXPECT_EQ(end, MonitorEnd::stopped);
  EXPECT_EQ(h.notices.back(), "--- tovask monitor ends: stopped ---");
  EXPECT_FALSE(port->is_open());
}

TEST(SerialMonitor, APortMissingAtTheStartIsAnError) {
  Harness h;
  ScriptedInput input(true, {}, false);
  // Only a port missing at the start is an error; no notice is printed before it.
  EXPECT_THROW(h.run(input), SerialPortError);
  EXPECT_TRUE(h.notices.empty());
}

// socket:// and rfc2217:// through the real network ports: the server's bytes arrive, what is
// typed reaches the server, and a server that drops the connection is connected to again.
TEST(SerialMonitor, WorksOverNetworkPortsAndReconnectsWhenTheServerDropsIt) {
  for (const bool telnet : {false, true}) {
    SCOPED_TRACE(telnet ? "rfc2217://" : "socket://");
    // Captured so the socket port's warning about its lines does not reach the test output.
    testing::CaptureOutput engine_text;  // the socket port's warning about its lines
    test::FakePortServer server(test::FakePortServer::Behaviour{.telnet = telnet});
    Harness h;
    h.settings.port = server.locator();
    h.settings.duration = 2.0;
    h.settings.reopen_interval = 0.05;
    // Non-interactive input, so 0x1D and 0xFF are plain data; over the rfc2217 path, 0xFF must
    // still arrive as one byte.
    ScriptedInput input(false, {bytes_of("hi\x1d\xff\n")}, false);
    const MonitorIo io{
        .open = [](const std::string& name) { return open_loader_port(name); },
        .input = &input,
        .board_output = [&](ByteView bytes) { h.output.insert(h.output.end(), bytes.begin(), bytes.end()); },
        .notice = [&](const std::string& line) { h.notices.push_back(line); },
    };
    // 0x00, 0xC0 and 0xFF check that the bytes received after the reconnect also pass through
    // unchanged.
    const Bytes second{'s', 'e', 'c', 'o', 'n', 'd', 0x00, 0xC0, 0xFF, '\n'};
    std::thread board([&] {
      server.send_data(bytes_of("first\n"));
      // Called with 5, the length of what is typed, before the connection is dropped.
      server.data(5);
      std::this_thread::sleep_for(200ms);
      // The drop comes 200 ms in, well inside the 2 s run, so the monitor must notice it and
      // reconnect.
      server.drop();
      std::this_thread::sleep_for(300ms);
      // send_data waits for the monitor to connect again.
      server.send_data(second);
    });

    EXPECT_EQ(run_serial_monitor(h.settings, io), MonitorEnd::duration);
    board.join();

    // The server received exactly the typed bytes, with nothing added or lost.
    EXPECT_EQ(server.data(), bytes_of("hi\x1d\xff\n"));
    Bytes expected = bytes_of("first\n");
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(h.output, expected);
    // The back notice uses the full locator as the port name.
    EXPECT_TRUE(h.noticed("--- " + server.locator() + " is back ---"));
  }
}

}  // namespace
}  // namespace tovask
