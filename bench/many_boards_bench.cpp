// tovask_boards_bench: flashing many paced simulated boards at once. For N boards it measures
// one tovask given every board's port (its jobs side by side on threads) and, to compare, N
// tovask processes started together, one per board: the wall time, and tovask's CPU time per
// board against a single job's. Then it flashes a crowd of unpaced boards at once, to show that
// descriptors and threads hold. The boards play the host-built stub, so that their own
// emulation does not take the machine's cores from tovask.
//
// Usage: tovask_boards_bench [--boards 1,4,8,16] [--image-kib 1024] [--baud 921600]
//                            [--chip esp32] [--crowd 32]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/measured_run.h"
#include "testkit/child_process.h"

namespace fs = std::filesystem;
using tovask::bench::Measured;
using tovask::bench::run_measured;

namespace {

// A simulated board started for the benchmark: its pseudo-terminal, reached through a link.
class Board {
 public:
  Board(const std::vector<std::string>& args, const fs::path& link) : _board(TOVASK_BOARD_PATH, args), _link(link) {
    const std::string port = _board.read_line(std::chrono::seconds(10)).value_or("");
    if (port.empty()) throw std::runtime_error("a board did not start");
    fs::create_symlink(port, _link);
  }
  ~Board() {
    fs::remove(_link);
    _board.stop(std::chrono::seconds(10));
  }
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

 private:
  tovask::testkit::ChildProcess _board;
  fs::path _link;
};

struct Options {
  std::vector<int> boards{1, 4, 8, 16};
  int image_kib = 1024;
  int baud = 921600;
  std::string chip = "esp32";
  int crowd = 32;
};

std::vector<int> int_list(const std::string& text) {
  std::vector<int> values;
  std::stringstream in(text);
  for (std::string item; std::getline(in, item, ',');) values.push_back(std::stoi(item));
  return values;
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
      return argv[++i];
    };
    if (a == "--boards") {
      o.boards = int_list(value());
    } else if (a == "--image-kib") {
      o.image_kib = std::stoi(value());
    } else if (a == "--baud") {
      o.baud = std::stoi(value());
    } else if (a == "--chip") {
      o.chip = value();
    } else if (a == "--crowd") {
      o.crowd = std::stoi(value());
    } else {
      throw std::invalid_argument("unknown option " + a);
    }
  }
  return o;
}

struct Rack {
  fs::path dir;
  std::vector<std::unique_ptr<Board>> boards;
  std::vector<std::string> links;
};

void start_boards(Rack& rack, int n, const std::vector<std::string>& args) {
  rack.boards.clear();
  rack.links.clear();
  for (int i = 0; i < n; ++i) {
    const fs::path link = rack.dir / ("board-" + std::to_string(100 + i));
    rack.boards.push_back(std::make_unique<Board>(args, link));
    rack.links.push_back(link.string());
  }
}

std::vector<std::string> job(const Options& o, const std::string& port, const std::string& image) {
  return {"--port", port, "--baud", std::to_string(o.baud), "write_flash", "0x10000", image};
}

// N tovask processes started together, one per board: the latest end, and their CPU in all.
Measured processes(const Options& o, const Rack& rack, const std::string& image) {
  std::vector<Measured> runs(rack.links.size());
  std::vector<std::thread> threads;
  const auto started = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < rack.links.size(); ++i) {
    threads.emplace_back([&, i] { runs[i] = run_measured(TOVASK_PATH, job(o, rack.links[i], image), std::chrono::seconds(600)); });
  }
  for (auto& t : threads) t.join();
  Measured all;
  all.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  all.status = 0;
  for (const Measured& m : runs) {
    all.cpu_s += m.cpu_s;
    if (m.status != 0) all.status = m.status;
  }
  return all;
}

}  // namespace

int main(int argc, char** argv) try {
  const Options o = parse(argc, argv);
  Rack rack;
  rack.dir = fs::temp_directory_path() / ("tovask-boards-bench-" + std::to_string(::getpid()));
  fs::create_directories(rack.dir);
  const std::string image = (rack.dir / "image.bin").string();
  {
    std::vector<char> bytes(static_cast<std::size_t>(o.image_kib) * 1024);
    std::mt19937 random(7);
    for (char& b : bytes) b = static_cast<char>(random());  // incompressible: the wire is the limit
    std::ofstream(image, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string pattern = (rack.dir / "board-*").string();
  const std::vector<std::string> paced{"--chip", o.chip, "--pace", "--host-stub"};

  std::printf("%d KiB of incompressible data at 0x10000 on each %s board, %d baud, paced boards playing the host-built "
              "stub\n\n",
              o.image_kib, o.chip.c_str(), o.baud);
  std::printf("| Boards | Run | Wall s | Wall / one board's | tovask CPU s | CPU per board / one job's | Result |\n");
  std::printf("|---:|---|---:|---:|---:|---:|---|\n");
  double single_wall = 0;
  double single_cpu = 0;
  for (const int n : o.boards) {
    start_boards(rack, n, paced);
    const Measured threads = run_measured(TOVASK_PATH, job(o, pattern, image), std::chrono::seconds(900));
    const Measured procs = processes(o, rack, image);
    rack.boards.clear();
    if (single_wall == 0) {
      single_wall = threads.wall_s;
      single_cpu = threads.cpu_s;
    }
    for (const auto& [name, m] : {std::pair{"one tovask, N ports", threads}, std::pair{"N tovask processes", procs}}) {
      std::printf("| %d | %s | %.1f | %.2f | %.2f | %.2f | %s |\n", n, name, m.wall_s, m.wall_s / single_wall, m.cpu_s,
                  m.cpu_s / n / single_cpu, m.status == 0 ? "all ok" : "FAILED");
    }
    std::fflush(stdout);
    if (threads.status != 0) std::fprintf(stderr, "%s\n", threads.output.c_str());
  }

  if (o.crowd > 0) {
    start_boards(rack, o.crowd, {"--chip", o.chip, "--host-stub"});
    const Measured crowd = run_measured(TOVASK_PATH, job(o, pattern, image), std::chrono::seconds(900));
    rack.boards.clear();
    const bool all_ok = crowd.status == 0 &&
                        crowd.output.find(std::to_string(o.crowd) + " boards: " + std::to_string(o.crowd) + " ok") !=
                            std::string::npos;
    std::printf("\n%d unpaced boards at once: %s in %.1f s wall, %.2f s tovask CPU, peak %.0f MiB\n", o.crowd,
                all_ok ? "all ok" : "FAILED", crowd.wall_s, crowd.cpu_s, crowd.peak_rss_mib);
    if (!all_ok) std::fprintf(stderr, "%s\n", crowd.output.c_str());
  }
  fs::remove_all(rack.dir);
  return 0;
} catch (const std::exception& e) {
  std::fprintf(stderr, "tovask_boards_bench: %s\n", e.what());
  return 2;
}
