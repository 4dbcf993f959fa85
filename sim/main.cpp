// tovask-board: a simulated ESP8266, ESP32 or ESP32-C3 board behind a pseudo-terminal.

#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/board_options.h"
#include "sim/port_alias.h"
#include "sim/pty_link.h"
#include "sim/stop_signal.h"

int main(int argc, char** argv) {
  using namespace tovask::sim;
  BoardOptions options;
  try {
    options = parse_board_options(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "tovask-board: %s\nTry 'tovask-board --help'.\n", e.what());
    return 2;
  }
  if (options.help) {
    std::fputs(board_usage().c_str(), stdout);
    return 0;
  }
  try {
    install_stop_signals();
    PtyLink link(options.pace);
    Board board(options, link);
    std::optional<PortAlias> alias;
    if (options.link_path) alias.emplace(*options.link_path, link.slave_path());
    // The first line on standard output is the port to open; scripts read exactly that.
    std::printf("%s\n", link.slave_path().c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "tovask-board: %s on %s\n", board.describe().c_str(), link.slave_path().c_str());
    board.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tovask-board: %s\n", e.what());
    return 1;
  }
  return 0;
}
