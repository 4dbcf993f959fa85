// A front end's view of the engine: a job run in-process on a worker thread against the
// simulated board (our stub on the emulated chip), its progress events, and stopping it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <random>

#include "board_process.h"
#include "board_temp_dir.h"
#include "engine/cli/engine_main.h"
#include "engine/common/stop_signal.h"
#include "engine/loader/stopped_error.h"
#include "support/capture_output.h"
#include "support/record_progress.h"
#include "tovask_process.h"

namespace tovask::test {
namespace {

using tovask::testing::CaptureOutput;
using tovask::testing::RecordProgress;

// Bound on how long a job may take to end once stopped; only reached if stopping is broken.
constexpr auto kEndBound = std::chrono::seconds(60);

Bytes random_bytes(std::size_t n) {
  std::mt19937 gen(7);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

// Whether this process still holds a descriptor on `device`.
bool holds_descriptor_on(const std::string& device) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(dir)) {
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == device) found = true;
  }
  ::closedir(dir);
  return found;
}

// The stages in the order they first appear.
std::vector<ProgressStage> stage_order(const std::vector<ProgressEvent>& events) {
  std::vector<ProgressStage> order;
  for (const auto& e : events)
    if (order.empty() || order.back() != e.stage) order.push_back(e.stage);
  return order;
}

struct FrontEnd : ::testing::Test {
  void start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--chip", "esp8266", "--flash", dir.file("flash.bin")};
    args.insert(args.end(), extra.begin(), extra.end());
    board = std::make_unique<BoardProcess>(args);
    ASSERT_FALSE(board->port().empty());
  }
  std::string file(const std::string& name, ByteView data) {
    write_file(dir.file(name), data);
    return dir.file(name);
  }

  TempDir dir;
  std::unique_ptr<BoardProcess> board;
  CaptureOutput out;  // installed first, so the recorder passes the text on to it
};

TEST_F(FrontEnd, EachJobsStagesArriveInOrderAndEndAtTheirTotals) {
  using S = ProgressStage;
  start();
  const std::string fw = file("fw.bin", random_bytes(50000));
  struct Case {
    std::vector<std::string> args;
    std::vector<ProgressStage> stages;
    ProgressStage main_stage;        // the stage doing the job's work
    std::size_t main_stage_events;   // how many events it sends
  };
  const Case cases[] = {
      // Random data does not shrink: four 16 KiB blocks, each counted, after the event at 0.
      {{"write_flash", "0x10000", fw}, {S::connecting, S::uploading_stub, S::writing, S::verifying}, S::writing, 5},
      // Thirteen 4 KiB packets.
      {{"read_flash", "0x10000", "50000", dir.file("back.bin")},
       {S::connecting, S::uploading_stub, S::reading},
       S::reading,
       14},
      {{"erase_region", "0x20000", "0x2000"}, {S::connecting, S::uploading_stub, S::erasing}, S::erasing, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    RecordProgress progress;
    std::vector<std::string> argv{"--port", board->port()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    StopSignal never_stopped;
    tovask::main(argv, never_stopped);
    const auto events = progress.events();
    EXPECT_EQ(stage_order(events), c.stages);
    EXPECT_EQ(testing::check_stage_rules(events), "");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().done, events.back().total);
    EXPECT_EQ(progress.events_of(c.main_stage).size(), c.main_stage_events);
  }
  EXPECT_EQ(read_file(dir.file("back.bin")), random_bytes(50000));
}

TEST_F(FrontEnd, StoppingAPacedWriteEndsTheJobWithTheStopAndReleasesThePort) {
  start({"--pace"});  // the real line rate: writing 300 KiB at 115200 baud takes about half a minute
  const std::string fw = file("fw.bin", random_bytes(300 * 1024));

  // The front end waits for the first written block to be acknowledged, then stops the job.
  RecordProgress progress;
  std::mutex mutex;
  std::condition_variable changed;
  bool writing_started = false;
  progress.on_event([&](const ProgressEvent& event) {
    if (event.stage != ProgressStage::writing || event.done == 0) return;
    std::lock_guard lock(mutex);
    writing_started = true;
    changed.notify_all();
  });

  StopSignal signal;
  std::string error = "(the job ended without an error)";
  std::promise<void> ended;
  auto ended_future = ended.get_future();
  std::thread job([&] {
    try {
      tovask::main({"--port", board->port(), "write_flash", "0x0", fw}, signal);
    } catch (const StoppedError& e) {
      error = e.what();
    } catch (const std::exception& e) {
      error = std::string("other error: ") + e.what();
    } catch (...) {
      error = "an error of an unknown kind";
    }
    ended.set_value();
  });
  {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(120), [&] { return writing_started; });
  }
  signal.request_stop();
  const bool job_ended = ended_future.wait_for(kEndBound) == std::future_status::ready;
  EXPECT_TRUE(job_ended) << "the job was still running after the stop";
  job.join();

  EXPECT_TRUE(writing_started) << out.text();
  EXPECT_EQ(error, "Stopped at the user's request.") << out.text();
  const auto writing = progress.events_of(ProgressStage::writing);
  ASSERT_FALSE(writing.empty());
  EXPECT_LT(writing.back().done, writing.back().total);
  EXPECT_FALSE(holds_descriptor_on(board->port()));

  // The board is free at once: a new job connects and runs.
  const RunResult again = run_tovask({"--port", board->port(), "read_mac"}, std::chrono::seconds(120));
  EXPECT_EQ(again.status, 0) << again.out << again.err;
}

}  // namespace
}  // namespace tovask::test
