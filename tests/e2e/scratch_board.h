#pragma once
// A simulated board with its flash image and command log in a scratch directory of its own,
// for tests that run the tovask binary against it.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "board_process.h"
#include "board_temp_dir.h"

namespace tovask::test {

struct ScratchBoard {
  // `extra` goes to the board after its chip, log and flash options.
  explicit ScratchBoard(const std::string& chip, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args{"--chip", chip, "--log", dir.file("board.log"), "--flash", dir.file("flash.bin")};
    args.insert(args.end(), extra.begin(), extra.end());
    process = std::make_unique<BoardProcess>(args);
    if (process->port().empty()) throw std::runtime_error("board did not start");
  }
  const std::string& port() const { return process->port(); }
  // The board's command log so far.
  std::string log() const {
    const Bytes b = read_file(dir.file("board.log"));
    return std::string(b.begin(), b.end());
  }
  TempDir dir;
  std::unique_ptr<BoardProcess> process;
};

}  // namespace tovask::test
