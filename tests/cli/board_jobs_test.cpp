// The pieces of a run on many boards: jobs that keep their output and records apart, port
// patterns, the prefixed lines of a log, the record file's lines and the summary table.

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "cli_test_support.h"
#include "engine/cli/board_summary.h"
#include "engine/cli/job_report.h"
#include "engine/cli/port_patterns.h"
#include "engine/cli/prefixed_board_lines.h"
#include "engine/common/job_context.h"
#include "engine/common/file_io.h"
#include "engine/loader/errors.h"

namespace tovask::testing {
namespace {

// Counts matches of what in text, overlapping ones included, because each search restarts one
// character after the previous match.
int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// An OutputSink that keeps everything written to it and the MAC from the last job update; the
// mutex lets a job thread write while the test thread reads.
struct TextSink : OutputSink {
  void write(std::string_view t) override {
    std::lock_guard lock(mutex);
    text += t;
  }
  void flush() override {}
  // Called when a job's record changes, so last_mac shows the sink was told about the job::record
  // call.
  void job_updated(const JobResult& result) override {
    std::lock_guard lock(mutex);
    last_mac = result.mac;
  }
  std::string contents() {
    std::lock_guard lock(mutex);
    return text;
  }
  std::mutex mutex;
  std::string text;
  std::string last_mac;
};

// Two threads each enter their own JobContext::Scope, write 200 lines and record a MAC; while a
// scope is active, output::line and job::record go to that job's sink and result, and
// StopSignal::current returns that job's stop signal.
TEST(JobContext, EachJobsOutputAndRecordStayWithItsJob) {
  CaptureOutput process_output;
  auto sinks = std::array{std::make_shared<TextSink>(), std::make_shared<TextSink>()};
  StopSignal stops[2];
  std::vector<std::thread> threads;
  std::unique_ptr<JobContext> jobs[2];
  for (int j = 0; j < 2; ++j) {
    // The contexts are kept in the test's array because their results are read after the threads
    // have joined.
    jobs[j] = std::make_unique<JobContext>(sinks[j], stops[j], "/dev/ttyUSB" + std::to_string(j));
    threads.emplace_back([&, j] {
      const JobContext::Scope scope(*jobs[j]);
      for (int i = 0; i < 200; ++i) output::line("job %d line %d", j, i);
      job::record([&](JobResult& r) { r.mac = "mac-" + std::to_string(j); });
      // Checked inside the thread, where the scope makes this job's stop signal the current one.
      EXPECT_EQ(StopSignal::current(), &stops[j]);
    });
  }
  for (auto& t : threads) t.join();
  // With no scope active, output goes to the process-wide output that process_output captures.
  output::line("outside any job");
  for (int j = 0; j < 2; ++j) {
    const std::string text = sinks[j]->contents();
    EXPECT_EQ(count_of(text, "job " + std::to_string(j) + " line"), 200);
    // None of the other job's 200 lines reached this sink.
    EXPECT_EQ(count_of(text, "job " + std::to_string(1 - j) + " line"), 0);
    EXPECT_EQ(jobs[j]->result().mac, "mac-" + std::to_string(j));
    EXPECT_EQ(sinks[j]->last_mac, "mac-" + std::to_string(j));
  }
  EXPECT_EQ(process_output.text(), "outside any job\n");
  job::record([](JobResult& r) { r.mac = "nobody's"; });  // outside a job: nothing to change
}

// expand_port_names keeps a plain name as given, even one that is not listed, and replaces a
// pattern with its matches; matches among the listed ports come out sorted with ttyUSB10 after
// ttyUSB2, and file-system matches count only where the path is a device.
TEST(PortPatterns, PlainNamesPatternsAndWhatAPatternMatches) {
  TempDir dir;
  // Links to a character device stand for pseudo-terminals; a regular file is no port.
  std::filesystem::create_symlink("/dev/null", dir.file("board-2"));
  std::filesystem::create_symlink("/dev/null", dir.file("board-1"));
  std::ofstream(dir.file("board-notes.txt")) << "x";
  // The reported ports are given out of order, so the expected lists show the ordering
  // expand_port_names applies.
  const std::vector<std::string> listed{"/dev/ttyUSB10", "/dev/ttyUSB1", "/dev/ttyUSB0", "/dev/ttyUSB2",
                                       "/dev/ttyACM0", "/dev/ttyX1", "/dev/ttyX01"};

  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> expected;
  };
  // In the fifth case the plain ttyUSB1 stays first and the pattern adds the other ports without
  // repeating it.
  const std::vector<Case> cases{
      {{"/dev/ttyUSB9"}, {"/dev/ttyUSB9"}},
      {{"/dev/ttyUSB*"}, {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2", "/dev/ttyUSB10"}},
      {{"/dev/tty[A]CM?"}, {"/dev/ttyACM0"}},
      {{dir.file("board-*")}, {dir.file("board-1"), dir.file("board-2")}},
      {{"/dev/ttyUSB1", "/dev/ttyUSB*"}, {"/dev/ttyUSB1", "/dev/ttyUSB0", "/dev/ttyUSB2", "/dev/ttyUSB10"}},
      {{"rfc2217://host:4000?timeout=1"}, {"rfc2217://host:4000?timeout=1"}},
      {{"/dev/tty[AX]*"}, {"/dev/ttyACM0", "/dev/ttyX01", "/dev/ttyX1"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expand_port_names(c.names, listed, true), c.expected) << c.names.front();
  }
  // With the last argument false, a pattern that matches nothing yields no ports and raises no
  // error.
  EXPECT_TRUE(expand_port_names({dir.file("none-*")}, listed, false).empty());
  try {
    // With it true, the same pattern is a FatalError naming it, even next to a plain name that
    // would be kept.
    expand_port_names({"/dev/ttyUSB0", dir.file("none-*")}, listed, true);
    ADD_FAILURE() << "a pattern matching nothing was taken";
  } catch (const FatalError& e) {
    EXPECT_EQ(std::string(e.what()), "No serial port matches " + dir.file("none-*") + ".");
  }
}

// make_prefixed_board_lines merges several boards' streams into one sink: each attempt's writer
// holds text until a line is complete, keeps only what remains after carriage returns and
// backspaces have overwritten it, and prefixes the port, so lines appear in the order they were
// finished, not the order they were started.
TEST(PrefixedBoardLines, EachCompleteLineOnceWithItsPort) {
  auto out = std::make_shared<TextSink>();
  auto lines = make_prefixed_board_lines(out);
  {
    auto a = lines->attempt_started("/dev/ttyUSB0", 1, 2);
    auto b = lines->attempt_started("/dev/ttyUSB1", 1, 2);
    a->write("Connecting....");
    b->write("Chip is ESP32\n");
    a->write("\n\rWriting at 0x00001000... (50 %)");
    a->write("\rWriting at 0x00002000... (100 %)");
    // The second newline ends an empty line, which is not printed; the progress text the carriage
    // returns overwrote never reaches the sink either.
    a->write("\rWrote 8192 bytes\n\n");
    // Nine backspaces erase all nine characters of "12 (10 %)", so only "24 (100 %)" is printed.
    b->write("12 (10 %)\b\b\b\b\b\b\b\b\b24 (100 %)\n");
    // The writers are destroyed at the closing brace, which prints this partial line with a
    // newline added.
    b->write("an unfinished line");
  }
  JobResult failed;
  failed.error = "Failed to connect";
  // An attempt that ends with an error prints the error as a fatal-error line for its port.
  lines->attempt_ended("/dev/ttyUSB1", failed, false);
  // Only a later attempt prints "Trying again"; the first attempts printed no such line.
  lines->attempt_started("/dev/ttyUSB1", 2, 2);
  EXPECT_EQ(out->contents(),
            "[/dev/ttyUSB1] Chip is ESP32\n"
            "[/dev/ttyUSB0] Connecting....\n"
            "[/dev/ttyUSB0] Wrote 8192 bytes\n"
            "[/dev/ttyUSB1] 24 (100 %)\n"
            "[/dev/ttyUSB1] an unfinished line\n"
            "[/dev/ttyUSB1] A fatal error occurred: Failed to connect\n"
            "[/dev/ttyUSB1] Trying again (attempt 2 of 2)...\n");
}

// JobReport::format writes one record as a single JSON line with every key present in a fixed
// order; values a job lacks are written as null rather than left out.
TEST(JobReport, ARecordIsOneLineOfJsonWithEveryKey) {
  JobResult ok;
  ok.port = "/dev/ttyUSB0";
  ok.chip = "ESP32D0WDQ6 (revision 1)";
  ok.mac = "24:0a:c4:a1:b2:c3";
  ok.flash_id = 0x1640EF;
  ok.command = "write_flash";
  ok.images = {{0x1000, "boot.bin", std::string(64, 'a')}, {0x10000, "app \"1\".bin", std::string(64, 'b')}};
  ok.seconds = 12.34567;
  const auto when = std::chrono::system_clock::from_time_t(1797379200);  // 2026-12-16 00:00:00 UTC
  // format stamps the given time in UTC in ISO form with a Z suffix, so a fixed time point makes
  // the "time" field comparable.
  const std::string line = JobReport::format(ok, when);
  ASSERT_EQ(line.back(), '\n');
  // The only newline is the terminator, so each record is one line.
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  // ordered_json keeps the keys in file order, which is what the key list compares.
  const auto record = nlohmann::ordered_json::parse(line);
  std::vector<std::string> keys;
  for (const auto& [key, value] : record.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"time", "port", "chip", "mac", "flash_id", "command", "images", "result",
                                            "error", "seconds"}));
  EXPECT_EQ(record["time"], "2026-12-16T00:00:00Z");
  // The flash id is written as lowercase hex with its three bytes reversed: 0x1640EF becomes
  // "ef4016".
  EXPECT_EQ(record["flash_id"], "ef4016");
  EXPECT_EQ(record["images"][1]["file"], "app \"1\".bin");
  EXPECT_EQ(record["images"][1]["address"], 0x10000);
  EXPECT_EQ(record["result"], "ok");
  EXPECT_TRUE(record["error"].is_null());
  // Seconds are rounded to three decimals: 12.34567 becomes 12.346.
  EXPECT_DOUBLE_EQ(record["seconds"].get<double>(), 12.346);

  JobResult failed;
  failed.error = "Failed to connect to Espressif device: No serial data received.";
  failed.port = std::string("/dev/tty\xff");  // not UTF-8: replaced, never refused
  // Plain json parsing succeeds, which shows the invalid byte was replaced before the line was
  // written.
  const auto bad = nlohmann::json::parse(JobReport::format(failed, when));
  EXPECT_EQ(bad["result"], "failed");
  EXPECT_EQ(bad["error"], *failed.error);
  // A failed job's unset fields are null, while images is still written as an array.
  for (const char* key : {"chip", "mac", "flash_id"}) EXPECT_TRUE(bad[key].is_null()) << key;
  EXPECT_TRUE(bad["images"].is_array());
}

// JobReport opens its file for appending: the earlier line stays first and each append adds one
// line after it.
TEST(JobReport, AppendsToWhatIsThere) {
  TempDir dir;
  const std::string path = dir.file("report.jsonl");
  std::ofstream(path) << "{\"earlier\":1}\n";
  {
    JobReport report(path);
    JobResult r;
    r.command = "read_mac";
    report.append(r, std::chrono::system_clock::now());
    report.append(r, std::chrono::system_clock::now());
  }
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "{\"earlier\":1}");
  EXPECT_EQ(nlohmann::json::parse(lines[2])["command"], "read_mac");
  // A directory cannot be opened as a report, and the constructor throws FileError.
  EXPECT_THROW(JobReport(dir.root().string()), FileError);
}

// board_summary pads each column to its widest cell, writes "-" for a missing chip or MAC and
// seconds with one decimal, turns a newline in an error into a space, and ends with the counts.
TEST(BoardSummary, OneAlignedRowPerBoardAndTheCounts) {
  JobResult ok;
  ok.port = "/dev/ttyUSB0";
  ok.chip = "ESP8266EX";
  ok.mac = "18:fe:34:a1:b2:c3";
  ok.seconds = 3.21;
  JobResult failed;
  failed.port = "/dev/ttyUSB10";
  failed.error = "Failed to connect\nto it";
  failed.seconds = 20;
  EXPECT_EQ(board_summary({ok, failed}),
            "Port           Chip       MAC                Result  Seconds  Error\n"
            "/dev/ttyUSB0   ESP8266EX  18:fe:34:a1:b2:c3  ok          3.2\n"
            "/dev/ttyUSB10  -          -                  failed     20.0  Failed to connect to it\n"
            "2 boards: 1 ok, 1 failed\n");
}

}  // namespace
}  // namespace tovask::testing
