// Bad input end to end: images, address/file pairs, numbers, argument files and ports that
// are wrong in every way a user manages. Each run ends promptly with a non-zero status and
// one line naming what was wrong; none leaves the board's flash changed.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "scratch_board.h"
#include "tovask_process.h"

namespace tovask::test {
namespace {

// A hang guard only; every case here ends in well under a second or after one short wait.
constexpr auto HANG_GUARD = std::chrono::seconds(60);
constexpr const char* SETPRIV = "/usr/bin/setpriv";

// The one line that says what went wrong: the engine's fatal error or the parser's usage error.
std::vector<std::string> error_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.starts_with("A fatal error occurred: ") ||
        (line.starts_with("tovask") && line.find(": error: ") != std::string::npos))
      lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

struct Case {
  std::string what;
  // Builds the arguments in the test's scratch directory; PORT stands for the board's port.
  std::function<std::vector<std::string>(const TempDir&)> args;
  // A piece of text the error line must hold: the bad value, path or the reason.
  std::function<std::string(const TempDir&)> names;
  // A case about permissions: root reads anything, so under root it runs as nobody.
  bool as_user = false;
};

class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir.file("fw.bin"), Bytes(100, 0x42));
    write_file(dir.file("fw2.bin"), Bytes(8192, 0x24));
    write_file(dir.file("empty.bin"), Bytes{});
    write_file(dir.file("locked.bin"), Bytes(100, 0x42));
    ::chmod(dir.file("locked.bin").c_str(), 0);
    std::filesystem::create_directory(dir.file("subdir"));
    ::mkfifo(dir.file("pipe").c_str(), 0600);
    write_text(dir.file("self.args"), "@" + dir.file("self.args") + "\n");
    write_text(dir.file("quote.args"), "write_flash 0x10000 'unterminated\n");
    write_file(dir.file("locked.port"), Bytes{});
    ::chmod(dir.file("locked.port").c_str(), 0);
  }
  static void write_text(const std::string& path, const std::string& text) {
    write_file(path, Bytes(text.begin(), text.end()));
  }

  // Runs one case and checks it: status, one line, the named fault, bounded.
  void check(const Case& c, const std::string& port) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.args(dir);
    for (auto& a : args)
      if (a == "PORT") a = port;
    RunResult r;
    if (c.as_user && ::geteuid() == 0) {
      if (::access(SETPRIV, X_OK) != 0) GTEST_SKIP() << "running as root without " << SETPRIV;
      args.insert(args.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups", TOVASK_PATH});
      r = testkit::ChildProcess(SETPRIV, args).finish(HANG_GUARD);
    } else {
      r = run_tovask(args, HANG_GUARD);
    }
    const std::string all = r.out + r.err;
    ASSERT_NE(r.status, -1) << "still running after the hang guard\n" << all;
    EXPECT_NE(r.status, 0) << all;
    const auto lines = error_lines(all);
    ASSERT_EQ(lines.size(), 1u) << all;
    EXPECT_NE(lines[0].find(c.names(dir)), std::string::npos) << lines[0];
  }

  TempDir dir;
};

auto text(std::string s) {
  return [s](const TempDir&) { return s; };
}
auto path(std::string name) {
  return [name](const TempDir& d) { return d.file(name); };
}
auto write_args(std::vector<std::string> tail) {
  return [tail](const TempDir& d) {
    std::vector<std::string> args{"--port", "PORT", "--after", "no_reset", "write_flash"};
    for (const auto& t : tail) args.push_back(t.starts_with("@") ? d.file(t.substr(1)) : t);
    return args;
  };
}
auto plain_args(std::vector<std::string> words) {
  return [words](const TempDir& d) {
    std::vector<std::string> args;
    for (const auto& w : words) {
      const auto at = w.find('%');
      args.push_back(at == std::string::npos ? w : w.substr(0, at) + d.file(w.substr(at + 1)));
    }
    return args;
  };
}

TEST_F(BadInput, ImagesPairsAndNumbersEndWithOneLineNamingTheFault) {
  ScratchBoard board("esp32", {"--flash-size", "1MB"});
  const Bytes flash_before = read_file(board.dir.file("flash.bin"));
  const std::vector<Case> cases = {
      {"missing image", write_args({"0x10000", "@nothing.bin"}), path("nothing.bin")},
      {"unreadable image", write_args({"0x10000", "@locked.bin"}), path("locked.bin"), true},
      {"directory as image", write_args({"0x10000", "@subdir"}), path("subdir")},
      {"/dev/zero as image", write_args({"0x10000", "/dev/zero"}), text("/dev/zero")},
      {"FIFO as image", write_args({"0x10000", "@pipe"}), path("pipe")},
      {"overlapping pairs", write_args({"0x10000", "@fw2.bin", "0x11000", "@fw.bin"}), text("overlap")},
      {"same address twice", write_args({"0x10000", "@fw.bin", "0x10000", "@fw2.bin"}), text("overlap")},
      {"address past the end", write_args({"--flash_size", "1MB", "0x100000", "@fw.bin"}), text("will not fit")},
      {"address past the end, detected size", write_args({"0xFF000", "@fw2.bin"}), text("will not fit")},
      {"address past 32 bits", write_args({"0x100000000", "@fw.bin"}), text("0x100000000")},
      {"negative address", write_args({"-4096", "@fw.bin"}), text("-4096")},
      {"malformed address", write_args({"0x1O000", "@fw.bin"}), text("0x1O000")},
      {"address without a file", write_args({"0x10000"}), text("")},
      {"read size negative", plain_args({"--port", "PORT", "read_flash", "0", "-5", "%out.bin"}), text("-5")},
      {"read size malformed", plain_args({"--port", "PORT", "read_flash", "0", "12k", "%out.bin"}), text("12k")},
      {"read past the end", plain_args({"--port", "PORT", "--after", "no_reset", "read_flash", "0xFF000", "0x2000",
                                        "%out.bin"}),
       text("the range passes the end of the flash (1MB, 0x100000 bytes)")},
      {"huge read size", plain_args({"--port", "PORT", "read_flash", "0", "0xFFFFFFFFFF", "%out.bin"}),
       text("0xFFFFFFFFFF")},
      {"malformed baud", plain_args({"--port", "PORT", "--baud", "fast", "chip_id"}), text("fast")},
      {"huge baud", plain_args({"--port", "PORT", "--baud", "99999999999", "chip_id"}), text("99999999999")},
      {"negative baud", plain_args({"--port", "PORT", "--baud", "-115200", "chip_id"}), text("-115200")},
      {"missing argument file", plain_args({"@%nothing.args"}), path("nothing.args")},
      {"directory as argument file", plain_args({"@%subdir"}), path("subdir")},
      {"recursive argument file", plain_args({"@%self.args"}), path("self.args")},
      {"unterminated quote in argument file", plain_args({"@%quote.args"}), path("quote.args")},
      {"endless argument file", plain_args({"@/dev/zero"}), text("/dev/zero")},
      {"FIFO as argument file, no writer", plain_args({"--port", "/dev/ttyNOPE9", "@%pipe", "chip_id"}),
       text("/dev/ttyNOPE9")},
      {"path through a file", write_args({"0x10000", "@fw.bin/x"}), text("Not a directory")},
      {"read into a directory", plain_args({"--port", "PORT", "--after", "no_reset", "read_flash", "0", "0x1000",
                                            "%subdir"}),
       path("subdir")},
  };
  for (const Case& c : cases) check(c, board.port());
  EXPECT_FALSE(std::filesystem::exists(dir.file("out.bin")));
  board.process->stop();
  EXPECT_EQ(read_file(board.dir.file("flash.bin")), flash_before) << "a refused job changed the flash";
}

// An empty image is not an error: it is skipped with a warning naming it, and nothing is written.
TEST_F(BadInput, AnEmptyImageIsSkippedWithAWarning) {
  ScratchBoard board("esp32", {"--flash-size", "1MB"});
  const Bytes flash_before = read_file(board.dir.file("flash.bin"));
  const auto r = run_tovask({"--port", board.port(), "--after", "no_reset", "write_flash", "0x10000",
                             dir.file("empty.bin")},
                            HANG_GUARD);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(count(r.out, "WARNING: File " + dir.file("empty.bin") + " is empty\n"), 1) << r.out;
  board.process->stop();
  EXPECT_EQ(read_file(board.dir.file("flash.bin")), flash_before);
}

TEST_F(BadInput, OddPortPathsEndWithOneLineNamingThePort) {
  const std::vector<Case> cases = {
      {"nonexistent port", plain_args({"--port", "/dev/ttyNOPE9", "chip_id"}), text("/dev/ttyNOPE9")},
      {"regular file as port", plain_args({"--port", "%fw.bin", "chip_id"}), path("fw.bin")},
      {"directory as port", plain_args({"--port", "%subdir", "chip_id"}), path("subdir")},
      {"/dev/null as port", plain_args({"--port", "/dev/null", "chip_id"}), text("/dev/null")},
      {"port without permission", plain_args({"--port", "%locked.port", "chip_id"}), path("locked.port"), true},
      {"FIFO as port", plain_args({"--port", "%pipe", "chip_id"}), path("pipe")},
      {"empty port name", plain_args({"--port", "", "chip_id"}), text("")},
  };
  for (const Case& c : cases) check(c, "");
}

// The image commands read and write files only: a device never ends, a pipe nobody writes
// (or reads) would block the open for good.
TEST_F(BadInput, ImageCommandsRefuseWhatIsNotARegularFile) {
  const std::vector<Case> cases = {
      {"image_info of /dev/zero", plain_args({"image_info", "/dev/zero"}), text("/dev/zero: not a regular file")},
      {"image_info of a FIFO", plain_args({"image_info", "%pipe"}), path("pipe")},
      {"elf2image of /dev/urandom", plain_args({"--chip", "esp32", "elf2image", "/dev/urandom"}),
       text("/dev/urandom: not a regular file")},
      {"elf2image of a FIFO", plain_args({"--chip", "esp32", "elf2image", "%pipe"}), path("pipe")},
      {"make_image of /dev/zero", plain_args({"make_image", "-f", "/dev/zero", "-a", "0x40100000", "%out.bin"}),
       text("/dev/zero: not a regular file")},
      {"image_info of a 3 GiB file", plain_args({"image_info", "%huge.bin"}),
       text("bytes, more than such a file can be (16777216 bytes)")},
      {"elf2image of a 3 GiB file", plain_args({"--chip", "esp32", "elf2image", "%huge.bin"}),
       text("bytes, more than such a file can be (536870912 bytes)")},
  };
  // Sparse: it takes no room on the disk, but reading it whole would take 3 GiB of memory.
  { std::ofstream(dir.file("huge.bin")).put('\xE9'); }
  std::filesystem::resize_file(dir.file("huge.bin"), std::uintmax_t{3} << 30);
  for (const Case& c : cases) check(c, "");
  // Writing needs an ELF to convert: the sample the image tests compile, where the cross
  // compiler is installed.
  const std::string elf = std::string(TOVASK_SAMPLES_DIR) + "/sample-esp32.elf";
  if (::access(elf.c_str(), R_OK) != 0) GTEST_SKIP() << "no " << elf;
  check({"elf2image into a FIFO nobody reads", plain_args({"--chip", "esp32", "elf2image", "-o", "%pipe", elf}),
         text("no program reads")},
        "");
}

}  // namespace
}  // namespace tovask::test
