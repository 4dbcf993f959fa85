// The tovask binary flashing a simulated board on "another machine": Debian's ser2net serves
// the board's pseudo-terminal on 127.0.0.1, over RFC 2217 and as raw TCP, with a
// configuration file of the test's own. Skipped where ser2net is not installed, except under
// CI=true, where a missing ser2net fails them.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "board_temp_dir.h"
#include "scratch_board.h"
#include "tests/support/required_tool.h"
#include "tovask_process.h"

namespace tovask::test {
namespace {

using namespace std::chrono_literals;

std::string ser2net_program() {
  for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return {};
}

// A TCP port that is free on 127.0.0.1 just now.
int free_tcp_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("no free TCP port on 127.0.0.1");
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Whether something listens on 127.0.0.1:port, from the kernel's table: connecting to find
// out would make ser2net open (and then close, so reset) the board.
bool listening(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  char wanted[32];
  std::snprintf(wanted, sizeof wanted, "0100007F:%04X", static_cast<unsigned>(port));
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local == wanted && state == "0A") return true;
  }
  return false;
}

// ser2net serving one pseudo-terminal over RFC 2217 and as raw TCP, on 127.0.0.1 only.
class Ser2net {
 public:
  Ser2net(const std::string& program, const TempDir& dir, const std::string& device)
      : rfc2217_port(free_tcp_port()), raw_port(free_tcp_port()) {
    const std::string config = dir.file("ser2net.yaml");
    std::ofstream(config) << "connection: &board-rfc2217\n"
                          << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << rfc2217_port << "\n"
                          << "  connector: serialdev," << device << ",115200n81,local\n"
                          << "connection: &board-raw\n"
                          << "  accepter: tcp,127.0.0.1," << raw_port << "\n"
                          << "  connector: serialdev," << device << ",115200n81,local\n";
    // -n: stay in the foreground; -u: no UUCP lock files; -P: its pid file in the scratch directory.
    _process = std::make_unique<testkit::ChildProcess>(
        program, std::vector<std::string>{"-n", "-u", "-c", config, "-P", dir.file("ser2net.pid")});
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!(listening(rfc2217_port) && listening(raw_port)) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(20ms);
    }
  }
  bool ready() const { return listening(rfc2217_port) && listening(raw_port); }
  // Ends the server and with it every connection it holds.
  void stop() { _process->stop(10s); }

  // ser2net on a pseudo-terminal does not answer DTR and RTS changes (it has no modem lines).
  std::string rfc2217() const { return "rfc2217://127.0.0.1:" + std::to_string(rfc2217_port) + "?ign_set_control"; }
  std::string raw() const { return "socket://127.0.0.1:" + std::to_string(raw_port); }

  int rfc2217_port;
  int raw_port;

 private:
  std::unique_ptr<testkit::ChildProcess> _process;
};

Bytes random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(gen());
  return b;
}

class RemotePort : public ::testing::Test {
 protected:
  // Here rather than in start(): a skip or failure in SetUp keeps the test body from running.
  void SetUp() override {
    program = ser2net_program();
    if (program.empty()) TOVASK_REQUIRED_TOOL_MISSING("ser2net is not installed (apt-get install ser2net)");
  }
  void start(const std::string& chip, const std::vector<std::string>& board_extra = {}) {
    board = std::make_unique<ScratchBoard>(chip, board_extra);
    server = std::make_unique<Ser2net>(program, board->dir, board->port());
    ASSERT_TRUE(server->ready()) << "ser2net did not start listening";
  }
  std::string program;
  std::unique_ptr<ScratchBoard> board;
  std::unique_ptr<Ser2net> server;
};

TEST_F(RemotePort, ReadMacThroughRfc2217) {
  start("esp8266");
  const RunResult r = run_tovask({"--port", server->rfc2217(), "read_mac"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Serial port " + server->rfc2217() + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(count(r.out, "MAC: "), 2) << r.out;
  EXPECT_EQ(count(r.out, "WARNING"), 0) << r.out;
}

TEST_F(RemotePort, WriteAt921600ThenVerifyAndReadBackThroughRfc2217) {
  start("esp32");
  const Bytes image = random_bytes(96 * 1024, 14);
  write_file(board->dir.file("app.bin"), image);

  const RunResult w = run_tovask({"--port", server->rfc2217(), "--baud", "921600", "write_flash", "0x10000",
                                  board->dir.file("app.bin")});
  ASSERT_EQ(w.status, 0) << w.out << w.err;
  EXPECT_NE(w.out.find("Changing baud rate to 921600\nChanged.\n"), std::string::npos) << w.out;
  EXPECT_NE(w.out.find("Hash of data verified."), std::string::npos) << w.out;
  // ser2net set the new rate on the board's terminal: the board heard every byte at it.
  const std::string log = board->log();
  EXPECT_NE(log.find("\"baud\":921600"), std::string::npos) << log;
  EXPECT_EQ(log.find("baud-mismatch"), std::string::npos) << log;

  const RunResult v = run_tovask({"--port", server->rfc2217(), "verify_flash", "0x10000", board->dir.file("app.bin")});
  ASSERT_EQ(v.status, 0) << v.out << v.err;
  EXPECT_NE(v.out.find("-- verify OK (digest matched)"), std::string::npos) << v.out;

  const RunResult r = run_tovask({"--port", server->rfc2217(), "--baud", "460800", "read_flash", "0x10000",
                                  std::to_string(image.size()), board->dir.file("back.bin")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(read_file(board->dir.file("back.bin")), image);
}

TEST_F(RemotePort, ReadMacThroughRawSocketWarnsOnce) {
  start("esp8266");
  const RunResult r = run_tovask({"--port", server->raw(), "read_mac"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(count(r.out, "MAC: "), 2) << r.out;
  EXPECT_EQ(count(r.out, "WARNING: " + server->raw() + " passes data only"), 1) << r.out;
  // A faster rate would reach the chip but not the server's side of the line: the job stays at
  // the rate both ends share.
  const RunResult fast = run_tovask({"--port", server->raw(), "--baud", "921600", "read_mac"});
  ASSERT_EQ(fast.status, 0) << fast.out << fast.err;
  EXPECT_NE(fast.out.find("WARNING: Port " + server->raw() +
                          " cannot change the board's baud rate. Keeping initial baud rate 115200\n"),
            std::string::npos)
      << fast.out;
  EXPECT_EQ(count(fast.out, "MAC: "), 2) << fast.out;
}

TEST_F(RemotePort, RawSocketKeepsTheEsp32RomAtItsRateAndWarnsOnce) {
  // The ESP32's ROM would be asked for the higher rate before the stub upload: not through a
  // port that cannot follow it.
  start("esp32");
  const RunResult r = run_tovask({"--port", server->raw(), "--baud", "921600", "read_mac"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(count(r.out, "cannot change the board's baud rate. Keeping initial baud rate 115200\n"), 1) << r.out;
  EXPECT_NE(r.out.find("Stub running...\n"), std::string::npos) << r.out;
  EXPECT_EQ(count(r.out, "MAC: "), 2) << r.out;
  EXPECT_EQ(board->log().find("\"op\":\"0x0f\""), std::string::npos) << board->log();
}

TEST_F(RemotePort, ServerNotRunningIsAClearError) {
  const std::string port = std::to_string(free_tcp_port());
  for (const std::string scheme : {"rfc2217", "socket"}) {
    const std::string locator = scheme + "://127.0.0.1:" + port;
    const RunResult r = run_tovask({"--port", locator, "read_mac"}, 30s);
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.status, -1) << "still running after 30 s";
    EXPECT_NE((r.out + r.err).find("Could not open port " + locator + ": could not connect to 127.0.0.1 port " + port +
                                   ": Connection refused"),
              std::string::npos)
        << r.out << r.err;
  }
}

TEST_F(RemotePort, ConnectionDroppedDuringAWriteEndsWithAClearError) {
  // A paced board takes seconds for this write, so the server can go while it runs.
  start("esp8266", {"--pace"});
  write_file(board->dir.file("big.bin"), random_bytes(256 * 1024, 7));
  testkit::ChildProcess tovask(TOVASK_PATH,
                               {"--port", server->rfc2217(), "write_flash", "0x0", board->dir.file("big.bin")});
  // Wait until the board is receiving flash data blocks, then end the server.
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (board->log().find("\"op\":\"0x11\"") == std::string::npos && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_NE(board->log().find("\"op\":\"0x11\""), std::string::npos) << "the write did not start";
  server->stop();
  const auto r = tovask.finish(60s);
  EXPECT_NE(r.status, -1) << "tovask still running 60 s after the server went";
  EXPECT_NE(r.status, 0) << r.out;
  const std::string text = r.out + r.err;
  EXPECT_TRUE(text.find("port " + server->rfc2217() + ": the server closed the connection") != std::string::npos ||
              text.find("port " + server->rfc2217() + ": the connection to the server broke") != std::string::npos)
      << text;
}

}  // namespace
}  // namespace tovask::test
