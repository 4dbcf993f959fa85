// The real tovask binary's serial monitor: against the simulated board through its
// pseudo-terminal, against a raw TCP port server (socket://), and with a pseudo-terminal as
// the user's terminal, where it runs in raw mode, quits on Ctrl-] and puts the terminal back.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#include "scratch_board.h"
#include "tests/engine/fake_port_server.h"
#include "tests/engine/pty_pair.h"
#include "tovask_process.h"

namespace tovask::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testkit::ChildProcess;

// A descriptor the test opens for the child's standard input, closed afterwards.
class Descriptor {
 public:
  explicit Descriptor(const std::string& path) : _fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (_fd < 0) throw std::runtime_error("cannot open " + path);
  }
  ~Descriptor() { ::close(_fd); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd() const { return _fd; }

 private:
  int _fd;
};

ChildProcess start_tovask(const std::vector<std::string>& args, int stdin_fd) {
  return ChildProcess(TOVASK_PATH, args, {.stdin_fd = stdin_fd});
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

bool contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// Waits (bounded) until some process has `device` open.
bool wait_until_open_anywhere(const std::string& device) {
  namespace fs = std::filesystem;
  const auto end = Clock::now() + 10s;
  while (Clock::now() < end) {
    std::error_code ec;
    for (const auto& process : fs::directory_iterator("/proc", ec)) {
      std::error_code fd_ec;
      for (const auto& fd : fs::directory_iterator(process.path() / "fd", fd_ec)) {
        std::error_code link_ec;
        if (fs::read_symlink(fd.path(), link_ec) == device) return true;
      }
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(TovaskMonitor, AgainstTheSimulatedBoardItEndsAfterItsDurationAndLeavesThePortUsable) {
  ScratchBoard board("esp8266");
  const Descriptor no_input("/dev/null");
  const auto start = Clock::now();
  ChildProcess monitor = start_tovask({"--port", board.port(), "monitor", "--duration", "1"}, no_input.fd());
  const RunResult result = monitor.finish(30s);
  const double took = seconds_since(start);

  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_GE(took, 1.0);
  EXPECT_LT(took, 10.0);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err.starts_with("tovask v2.6\n")) << result.err;
  EXPECT_TRUE(contains(result.err, "--- tovask monitor on " + board.port() +
                                       " at 115200 baud, board reset; ends after 1 s ---\n"))
      << result.err;
  EXPECT_TRUE(result.err.ends_with("--- tovask monitor ends: 1 s passed ---\n")) << result.err;
  // Neither sync nor stub: the board's loader received no command.
  EXPECT_FALSE(contains(board.log(), "\"mode\":")) << board.log();

  const RunResult after = run_tovask({"--port", board.port(), "read_mac"});
  EXPECT_EQ(after.status, 0) << after.out << after.err;
}

TEST(TovaskMonitor, ABoardThatGoesAwayIsWaitedForUntilTheDurationEnds) {
  ScratchBoard board("esp8266");
  // The monitor reaches the board through a link that goes with it: a pseudo-terminal's
  // number is soon given to another test's board, which the monitor must not open instead.
  const std::string link = board.dir.file("port");
  std::filesystem::create_symlink(board.port(), link);
  const Descriptor no_input("/dev/null");
  ChildProcess monitor = start_tovask({"--port", link, "monitor", "--duration", "3"}, no_input.fd());
  ASSERT_TRUE(wait_until_open_anywhere(board.port()));
  std::this_thread::sleep_for(300ms);
  std::filesystem::remove(link);
  board.process->stop();
  const RunResult result = monitor.finish(30s);

  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_TRUE(contains(result.err, "--- " + link + " vanished; waiting for it to come back (")) << result.err;
  EXPECT_TRUE(result.err.ends_with("--- tovask monitor ends: 3 s passed ---\n")) << result.err;
}

TEST(TovaskMonitor, OverSocketTheServersBytesAppearOnStandardOutputAsTheyAre) {
  FakePortServer server(FakePortServer::Behaviour{.telnet = false});
  const Descriptor no_input("/dev/null");
  ChildProcess monitor = start_tovask({"--port", server.locator(), "monitor", "--duration", "2"}, no_input.fd());
  const std::string text = "Hello from the board\r\n";
  Bytes sent(text.begin(), text.end());
  sent.insert(sent.end(), {0x00, 0xC0, 0xDB, '\n'});
  server.send_data(sent);
  const RunResult result = monitor.finish(30s);

  EXPECT_EQ(result.status, 0) << result.err;
  // Standard output is the board's bytes and nothing else.
  EXPECT_EQ(result.out, std::string(sent.begin(), sent.end()));
  // The port's own warning goes with the monitor's lines, not into the board's bytes.
  EXPECT_TRUE(contains(result.err, "WARNING: " + server.locator() + " passes data only")) << result.err;
}

// The user's terminal is a pseudo-terminal of the test; the board's port is another one.
class MonitorAtATerminal : public ::testing::Test {
 protected:
  MonitorAtATerminal() : _terminal_side(terminal.slave_name()) { ::tcgetattr(_terminal_side.fd(), &_before); }

  ChildProcess start() {
    return start_tovask({"--port", board.slave_name(), "monitor"}, _terminal_side.fd());
  }
  termios now() const {
    termios t{};
    ::tcgetattr(_terminal_side.fd(), &t);
    return t;
  }
  // Waits (bounded) for the monitor to take the terminal into raw mode.
  bool wait_for_raw_mode() const {
    const auto end = Clock::now() + 10s;
    while (Clock::now() < end) {
      if ((now().c_lflag & ICANON) == 0) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  void expect_terminal_as_before() const {
    const termios t = now();
    EXPECT_EQ(t.c_lflag, _before.c_lflag);
    EXPECT_EQ(t.c_iflag, _before.c_iflag);
    EXPECT_EQ(t.c_oflag, _before.c_oflag);
    EXPECT_EQ(t.c_cc[VSUSP], _before.c_cc[VSUSP]);
    EXPECT_EQ(t.c_cc[VMIN], _before.c_cc[VMIN]);
  }

  PtyPair terminal;
  PtyPair board;

 private:
  Descriptor _terminal_side;
  termios _before{};
};

TEST_F(MonitorAtATerminal, KeysGoToTheBoardAsTypedAndCtrlBracketQuits) {
  ChildProcess monitor = start();
  ASSERT_TRUE(wait_for_raw_mode());
  const termios raw = now();
  EXPECT_EQ(raw.c_lflag & ECHO, 0u);
  EXPECT_NE(raw.c_lflag & ISIG, 0u) << "Ctrl-C still interrupts";
  board.write(Bytes{'r', 'e', 'a', 'd', 'y', '\n'});
  // Keys as typed: no line editing, CR stays CR; Ctrl-] and what follows it are not sent.
  terminal.write(Bytes{'A', 'T', 0x7F, '\r', 0x1D, 'x'});
  const RunResult result = monitor.finish(30s);

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(board.read(4, 2s), (Bytes{'A', 'T', 0x7F, '\r'}));
  EXPECT_EQ(result.out, "ready\n");
  EXPECT_TRUE(contains(result.err, "; Ctrl-] to quit ---\n")) << result.err;
  EXPECT_TRUE(result.err.ends_with("--- tovask monitor ends: Ctrl-] ---\n")) << result.err;
  expect_terminal_as_before();
}

TEST_F(MonitorAtATerminal, ASignalEndsItCleanlyAndPutsTheTerminalBack) {
  ChildProcess monitor = start();
  ASSERT_TRUE(wait_for_raw_mode());
  const RunResult result = monitor.stop(30s);

  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(result.err.ends_with("--- tovask monitor ends: stopped ---\n")) << result.err;
  expect_terminal_as_before();
}

}  // namespace
}  // namespace tovask::test
