// load_ram end to end: an image built by elf2image from a compiled program is downloaded by the
// tovask binary into the simulated board's RAM and started; the program, run on the emulated
// core, answers over the UART. The test holds the port open as well, so tovask closing it does
// not reset the board, and reads what the program printed afterwards.

#include <gtest/gtest.h>

#include <string>

#include <fmt/printf.h>

#include "tests/e2e/board_client.h"
#include "tests/e2e/board_log.h"
#include "tests/e2e/board_process.h"
#include "tests/e2e/board_temp_dir.h"
#include "tests/e2e/tovask_process.h"
#include "tests/image/image_layout.h"

namespace tovask::test {
namespace {

const std::string SAMPLES = TOVASK_IMAGE_SAMPLES;

TEST(LoadRam, CompiledProgramRunsFromRamAndPrintsOverTheUart) {
  if (SAMPLES.empty()) GTEST_SKIP() << "the lx106 cross toolchain is not installed: no compiled sample programs";
  TempDir dir;
  RunResult made = run_tovask({"elf2image", "-o", dir.file("hello-"), SAMPLES + "/hello-esp8266.elf"});
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  const Bytes image = read_file(dir.file("hello-0x00000.bin"));
  const auto walk = walk_records(image, 8, image.at(1));
  ASSERT_EQ(walk.records.size(), 2u);

  const std::string log = dir.file("board.log");
  BoardProcess board({"--chip", "esp8266", "--log", log});
  ASSERT_FALSE(board.port().empty());
  BoardClient held(board.port());
  // One exchange before tovask opens the port, so the board has taken note of this opening
  // first; two openings in quick succession may reach it as one.
  ASSERT_TRUE(held.command(LOADER_OP_SYNC, BoardClient::sync_data()));
  RunResult r = run_tovask({"--port", board.port(), "--no-stub", "load_ram", dir.file("hello-0x00000.bin")},
                           std::chrono::seconds(60));
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string expected = fmt::sprintf(
      "RAM boot...\n"
      "Downloading %d bytes at %08x... done!\n"
      "Downloading %d bytes at %08x... done!\n"
      "All segments done, executing at %08x\n"
      "Exiting immediately.\n",
      walk.records[0].data.size(), walk.records[0].addr, walk.records[1].data.size(), walk.records[1].addr,
      get_u32le(image, 4));
  EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;

  // The program answers each byte it receives with a line (the board hands a running program
  // what the host sends frame by frame).
  held.read_raw(4096, 0.2);  // whatever tovask left unread
  std::string printed;
  held.send_frame(to_bytes("x"));
  for (int i = 0; i < 50 && printed.find("Hello from RAM: x\n") == std::string::npos; ++i) {
    const Bytes more = held.read_raw(64, 0.1);
    printed.append(more.begin(), more.end());
  }
  board.stop();
  std::string board_log;
  for (const std::string& line : board_log_lines(log)) board_log += line + "\n";
  EXPECT_EQ(printed, "Hello from RAM: x\n") << board_log;
  std::string faults;
  for (const std::string& line : board_faults(log)) faults += line + "\n";
  EXPECT_TRUE(faults.empty()) << faults;
}

TEST(LoadRam, ProgramOverlappingTheRunningStubIsRefused) {
  if (SAMPLES.empty()) GTEST_SKIP() << "the lx106 cross toolchain is not installed: no compiled sample programs";
  TempDir dir;
  ASSERT_EQ(run_tovask({"elf2image", "-o", dir.file("hello-"), SAMPLES + "/hello-esp8266.elf"}).status, 0);
  const Bytes image = read_file(dir.file("hello-0x00000.bin"));
  const std::size_t text_size = get_u32le(image, 12);
  BoardProcess board({"--chip", "esp8266", "--log", dir.file("board.log")});
  ASSERT_FALSE(board.port().empty());
  RunResult r = run_tovask({"--port", board.port(), "load_ram", dir.file("hello-0x00000.bin")}, std::chrono::seconds(60));
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_NE(r.out.find("RAM boot...\nDownloading " + std::to_string(text_size) +
                       " bytes at 40100000... \nA fatal error occurred: Software loader is resident at 0x40100000-"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Exiting immediately."), std::string::npos) << r.out;
}

}  // namespace
}  // namespace tovask::test
