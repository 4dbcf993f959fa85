// A job asked to stop ends with one StoppedError wherever the stop lands: between blocks,
// while waiting for an answer, while writing a request, inside the connect loop.
#include <gtest/gtest.h>

#include "engine/common/sleep.h"
#include "engine/common/stop_signal.h"
#include "engine/loader/chip_esp8266.h"
#include "engine/loader/stopped_error.h"
#include "engine/loader/stub_loaders.h"
#include "support/capture_output.h"
#include "support/expect_fatal.h"
#include "support/fake_rom.h"

namespace tovask {
namespace {

using tovask::testing::thrown_text;

using testing::FakePort;
using testing::FakeRom;

constexpr const char* kStopped = "Stopped at the user's request.";

// A fake port whose waits the stop interrupts, as a real port's are: once interrupted, a write
// fails and a read gives nothing.
class InterruptiblePort : public FakePort {
 public:
  void interrupt() override { interrupted_ = true; }
  Bytes read(std::size_t n) override { return interrupted_ ? Bytes{} : FakePort::read(n); }
  void write(ByteView data) override {
    if (stop_on_write_ && --*stop_on_write_ == 0) on_write_stop();
    if (interrupted_) throw SerialPortError("interrupted");
    FakePort::write(data);
  }
  // The stop arrives while the n-th write from now is under way.
  void stop_during_write(int n, std::function<void()> stop) {
    stop_on_write_ = n;
    on_write_stop = std::move(stop);
  }

 private:
  bool interrupted_ = false;
  std::optional<int> stop_on_write_;
  std::function<void()> on_write_stop;
};

// A scripted ROM behind an interruptible port, with a stop signal current on this thread.
struct StoppableBoard {
  StoppableBoard() {
    auto port = std::make_shared<InterruptiblePort>();
    port->responder = rom.port->responder;
    rom.port = port;
    interruptible = port.get();
  }

  // Requests the stop after the n-th request with opcode `op` has been answered.
  void stop_after_answer(std::uint8_t op, int n) {
    auto answer = rom.port->responder;
    rom.port->responder = [this, answer, op, n, seen = 0](const Bytes& request) mutable {
      auto packets = answer(request);
      if (request.size() >= 2 && request[1] == op && ++seen == n) signal.request_stop();
      return packets;
    };
  }

  std::vector<std::uint8_t> ops_sent() const {
    std::vector<std::uint8_t> ops;
    for (const auto& r : rom.port->requests()) ops.push_back(r[1]);
    return ops;
  }

  testing::CaptureOutput out;
  FakeRom rom;
  InterruptiblePort* interruptible = nullptr;
  StopSignal signal;
  StopSignal::Registration wakes_port = signal.on_stop([this] { interruptible->interrupt(); });
  StopSignal::Scope scope{signal};
};

struct StoppingJobs : ::testing::Test, StoppableBoard {};

TEST_F(StoppingJobs, StopBetweenRamBlocksSendsNoFurtherBlock) {
  ESP8266ROM chip(rom.port);
  StubRecord record;
  record.text = Bytes(3 * ESPLoader::ESP_RAM_BLOCK, 0x11);
  record.text_start = 0x40100000;
  record.entry = 0x40100000;
  stop_after_answer(ESPLoader::ESP_MEM_DATA, 2);
  wakes_port.reset();  // the port keeps working: only the check between blocks can stop the upload
  EXPECT_EQ(thrown_text<StoppedError>([&] { chip.run_stub(&record); }), kStopped);
  EXPECT_EQ(ops_sent(), (std::vector<std::uint8_t>{ESPLoader::ESP_MEM_BEGIN, ESPLoader::ESP_MEM_DATA,
                                                   ESPLoader::ESP_MEM_DATA}));
}

TEST(StoppingJobsAt, AWaitEndedByTheStopIsTheStopNotAFailure) {
  struct Case {
    const char* where;
    std::function<void(StoppableBoard&)> arrange;
  };
  const Case cases[] = {
      {"waiting for an answer",
       [](StoppableBoard& t) {
         // The erase goes unanswered; the stop interrupts the wait for its answer.
         t.rom.extra[ESPLoader::ESP_ERASE_REGION] = {};
         t.stop_after_answer(ESPLoader::ESP_ERASE_REGION, 1);
       }},
      {"writing a request",
       [](StoppableBoard& t) { t.interruptible->stop_during_write(1, [&t] { t.signal.request_stop(); }); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    StoppableBoard t;
    ESP8266ROM rom_chip(t.rom.port);
    ESP8266StubLoader stub(rom_chip);
    c.arrange(t);
    EXPECT_EQ(thrown_text<StoppedError>([&] { stub.erase_region(0, 0x10000); }), kStopped);
  }
}

StopSignal* g_stop_on_sleep = nullptr;
int g_sleeps_left = 0;

TEST_F(StoppingJobs, ConnectLoopEndsItsLineAndStopsRetrying) {
  g_stop_on_sleep = &signal;
  g_sleeps_left = 3;
  const SleepFunction previous = set_sleep_function([](double) {
    if (--g_sleeps_left == 0) g_stop_on_sleep->request_stop();
  });
  rom.silent = true;
  ESP8266ROM chip(rom.port);
  EXPECT_EQ(thrown_text<StoppedError>([&] { chip.connect(ResetMode::no_reset); }), kStopped);
  set_sleep_function(previous);
  // Three failed attempts (each followed by its pause), then nothing more.
  EXPECT_EQ(out.text(), "Connecting......\n");
  EXPECT_EQ(rom.ops.size(), 3u);
}

}  // namespace
}  // namespace tovask
