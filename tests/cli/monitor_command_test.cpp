// The monitor subcommand's choices, made before any port is opened: the reset (--after) and
// the port when none is named.
#include "engine/cli/monitor_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/cli/command_line.h"
#include "support/fake_port.h"

#include "support/capture_output.h"
#include "support/expect_fatal.h"

namespace tovask {
namespace {

// Records whether the ports were listed and which names were opened. The opener always throws, so
// no test ever reaches a real port.
struct Ports {
  std::vector<std::string> names;
  std::vector<std::string> opened;
  bool listed = false;

  PortAccess access() {
    return PortAccess{[this] {
                        listed = true;
                        return names;
                      },
                      [this](const std::string& name) -> std::shared_ptr<SerialPort> {
                        opened.push_back(name);
                        throw SerialPortError("Could not open port " + name + ": No such file or directory");
                      }};
  }
};

// An --after value the monitor cannot carry out must be refused before any port is opened, with a
// message naming the choices.
TEST(MonitorCommand, AResetTheMonitorCannotDoIsRefusedBeforeAnyPort) {
  testing::CaptureOutput out;
  struct Case {
    const char* after;
    const char* message;
  };
  for (const Case& c : {Case{"soft_reset",
                             "The monitor does not talk to the chip's loader, so it cannot soft-reset (--after "
                             "soft_reset). Choose hard_reset or no_reset."},
                        Case{"later", "Unknown --after mode 'later'. Choose hard_reset or no_reset."}}) {
    Ports ports;
    ParsedArgs args;
    args.port = "/dev/ttyUSB0";
    args.after = c.after;
    EXPECT_FATAL(operations::monitor(args, ports.access()), c.message);
    // Refusal comes first: not even an attempt to open the port.
    EXPECT_TRUE(ports.opened.empty());
  }
}

TEST(MonitorCommand, WithoutPortTheSystemsOnlySerialPortIsMonitored) {
  testing::CaptureOutput out;
  Ports ports{.names = {"/dev/ttyUSB0"}};
  ParsedArgs args;
  EXPECT_EQ(testing::thrown_text<SerialPortError>([&] { operations::monitor(args, ports.access()); }),
            "Could not open port /dev/ttyUSB0: No such file or directory");
  EXPECT_EQ(ports.opened, std::vector<std::string>{"/dev/ttyUSB0"});
}

TEST(MonitorCommand, WithoutPortNoneOrSeveralSerialPortsAreAnError) {
  testing::CaptureOutput out;
  {
    Ports ports;
    ParsedArgs args;
    EXPECT_FATAL(operations::monitor(args, ports.access()),
                 "No serial port found for the monitor. Give the board's port with --port.");
    // The ports were listed, so the error comes from the empty list and not from skipping the
    // lookup.
    EXPECT_TRUE(ports.listed);
  }
  {
    Ports ports{.names = {"/dev/ttyUSB1", "/dev/ttyACM0"}};
    ParsedArgs args;
    // The names appear sorted in the message, whatever order the listing gave them.
    EXPECT_FATAL(operations::monitor(args, ports.access()),
                 "Found 2 serial ports (/dev/ttyACM0, /dev/ttyUSB1); the monitor cannot tell which one is the "
                 "board's. Give it with --port.");
    EXPECT_TRUE(ports.opened.empty());
  }
}

// Standard input is the user's: without --no-input what arrives there goes to the board; with
// it, the monitor sends nothing and leaves standard input unread.
TEST(MonitorCommand, NoInputLeavesStandardInputAloneAndSendsNothing) {
  for (const bool no_input : {false, true}) {
    SCOPED_TRACE(no_input ? "--no-input" : "standard input");
    testing::CaptureOutput out;
    int pipe_fds[2];
    // The pipe stands in for standard input, already holding one typed line.
    ASSERT_EQ(::pipe(pipe_fds), 0);
    ASSERT_EQ(::write(pipe_fds[1], "typed\n", 6), 6);
    // Standard input is saved so it can be restored after the monitor run and does not leak into
    // later tests.
    const int saved_stdin = ::dup(STDIN_FILENO);
    ::dup2(pipe_fds[0], STDIN_FILENO);
    auto port = std::make_shared<testing::FakePort>();
    const PortAccess access{[] { return std::vector<std::string>{}; },
                            [&](const std::string&) -> std::shared_ptr<SerialPort> { return port; }};
    // A 0.3 s duration makes the monitor end by itself.
    std::vector<std::string> words{"--port", "fake", "monitor", "--duration", "0.3"};
    if (no_input) words.push_back("--no-input");
    ParsedArgs args = parse_command_line(words);
    EXPECT_EQ(args.no_input, no_input);
    operations::monitor(args, access);
    ::dup2(saved_stdin, STDIN_FILENO);
    ::close(saved_stdin);

    char left[16] = {};
    ::close(pipe_fds[1]);
    const ssize_t unread = ::read(pipe_fds[0], left, sizeof left);
    ::close(pipe_fds[0]);
    if (no_input) {
      EXPECT_TRUE(port->written.empty());
      // read gives -1 on failure, so the count is clamped to 0 before building the string.
      EXPECT_EQ(std::string(left, static_cast<std::size_t>(std::max<ssize_t>(unread, 0))), "typed\n");
    } else {
      EXPECT_EQ(std::string(port->written.begin(), port->written.end()), "typed\n");
      EXPECT_EQ(unread, 0);
    }
  }
}

}  // namespace
}  // namespace tovask
