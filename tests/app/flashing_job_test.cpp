// A flashing job with a stand-in engine: what reaches the console, what replaces it and what
// goes to the error stream for each way the engine can end.

#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/console_text.h"
#include "app/flashing_job.h"
#include "engine/cli/exit_request.h"
#include "engine/common/output_sink.h"
#include "engine/loader/errors.h"
#include "engine/loader/stopped_error.h"
#include "engine/platform/serial_port_error.h"

namespace quenmar {
namespace {

// Applies every piece to a plain string console, as the window does.
class ConsoleSink : public tovask::OutputSink {
 public:
  // Each piece goes through the console's carriage-return rule, so console ends up holding the
  // text a window would show.
  void write(std::string_view text) override { apply_output_piece(console, text); }
  void flush() override {}
  std::string console;
};

class FlashingJob : public ::testing::Test {
 protected:
  // Installs the sink as the engine's output target and keeps the one it replaced. TearDown
  // restores that one, so output from other tests does not land in this fixture's sink.
  void SetUp() override {
    sink = std::make_shared<ConsoleSink>();
    previous = tovask::output::install(sink);
    config.port = "/dev/ttyUSB0";
    config.firmware_path = "/fw/app.bin";
  }
  void TearDown() override { tovask::output::install(previous); }

  // Runs the job with the fixed config, the fixture's stop signal and err as the error stream. The
  // two callbacks record texts that replace the console in reports and the added failure lines in
  // failures.
  JobOutcome run(const EngineEntry& engine) {
    return run_flashing_job(config, engine, stop,
                            {[this](const std::string& m) { reports.push_back(m); },
                             [this](const std::string& m) { failures.push_back(m); }},
                            err);
  }

  std::shared_ptr<ConsoleSink> sink;
  std::shared_ptr<tovask::OutputSink> previous;
  FlashConfig config;
  std::vector<std::string> reports;
  std::vector<std::string> failures;
  std::ostringstream err;
  tovask::StopSignal stop;
};

// The command echo the job writes before running the engine. It holds the config's port and
// firmware path with the default baud, after and flash-mode arguments, followed by a blank line.
const std::string ECHO =
    "Command: tovask --port /dev/ttyUSB0 --baud 115200 --after no_reset write_flash --flash_mode dio 0x00000 "
    "/fw/app.bin\n\n";

TEST_F(FlashingJob, SuccessEchoesRunsAndSaysSo) {
  std::vector<std::string> seen;
  tovask::StopSignal* given = nullptr;
  auto outcome = run([&](const std::vector<std::string>& argv, tovask::StopSignal& s) {
    seen = argv;
    given = &s;
    tovask::output::write("tovask v2.6\n");
    tovask::output::write("\rWriting at 0x00000000... (50 %)");
    tovask::output::write("\rWrote 4096 bytes\n");
  });
  EXPECT_EQ(outcome, JobOutcome::flashed);
  EXPECT_EQ(given, &stop);
  EXPECT_EQ(seen.front(), "--port");
  EXPECT_EQ(seen.back(), "/fw/app.bin");
  EXPECT_EQ(sink->console, ECHO +
                               "tovask v2.6\nWrote 4096 bytes\n\nFirmware successfully flashed. Unplug/replug or "
                               "reset device \nto switch back to normal boot mode.\n");
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(err.str(), "");
}

// In each case the engine prints and then throws. Only a serial-port error fills reports; other
// errors add a failure line. Usage errors and help requests end as exited, and a thrown value that
// is not an exception is reported as "unknown error".
TEST_F(FlashingJob, FailureTable) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    JobOutcome outcome;
    std::vector<std::string> reports;   // texts that replace the console
    std::vector<std::string> failures;  // the line added to the console that says why
    std::string err;
  };
  const Case cases[] = {
      {"serial-port error", [] { throw tovask::SerialPortError("could not open port /dev/ttyUSB0: No such file"); },
       JobOutcome::port_error, {"could not open port /dev/ttyUSB0: No such file"}, {},
       "Flashing failed: serial port error: could not open port /dev/ttyUSB0: No such file\n"},
      {"fatal error", [] { throw tovask::FatalError("Failed to connect to ESP8266: Timed out"); }, JobOutcome::failed,
       {}, {"A fatal error occurred: Failed to connect to ESP8266: Timed out"},
       "Flashing failed: Failed to connect to ESP8266: Timed out\n"},
      {"file error", [] { throw std::runtime_error("cannot read /fw/app.bin"); }, JobOutcome::failed, {},
       {"A fatal error occurred: cannot read /fw/app.bin"}, "Flashing failed: cannot read /fw/app.bin\n"},
      {"usage error", [] { throw tovask::UsageError("usage: tovask ...\n", "tovask", "bad file"); },
       JobOutcome::exited, {}, {"tovask: error: bad file"}, "usage: tovask ...\ntovask: error: bad file\n"},
      {"help", [] { throw tovask::ExitRequest(0, "usage: tovask ...\n", tovask::ExitStream::output); },
       JobOutcome::exited, {}, {}, "usage: tovask ...\n"},
      {"stopped", [] { throw tovask::StoppedError(); }, JobOutcome::stopped, {},
       {"A fatal error occurred: Stopped at the user's request."}, "Flashing stopped: Stopped at the user's request.\n"},
      {"not an exception type", [] { throw 42; }, JobOutcome::failed, {}, {"A fatal error occurred: unknown error"},
       "Flashing failed: unknown error\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's console, records and err stream live across every case, so each pass empties
    // them first.
    sink->console.clear();
    reports.clear();
    failures.clear();
    err.str("");
    auto outcome = run([&](const std::vector<std::string>&, tovask::StopSignal&) {
      tovask::output::write("tovask v2.6\nConnecting...");
      c.fail();
    });
    EXPECT_EQ(outcome, c.outcome);
    // The output stream carries only what was printed: the reason goes to the caller.
    EXPECT_EQ(sink->console, ECHO + "tovask v2.6\nConnecting...");
    EXPECT_EQ(reports, c.reports);
    EXPECT_EQ(failures, c.failures);
    EXPECT_EQ(err.str(), c.err);
  }
}

}  // namespace
}  // namespace quenmar
