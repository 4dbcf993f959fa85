#include <gtest/gtest.h>

#include "engine/cli/device_run_flow.h"
#include "support/capture_output.h"
#include "support/expect_fatal.h"

namespace tovask {
namespace {

// Choices that came unchecked from the environment are refused before any port is listed or opened.
TEST(DeviceRunFlow, UnknownChipResetOrAfterChoicesFailBeforeAnyPort) {
  testing::CaptureOutput out;
  bool touched_ports = false;
  const PortAccess ports{[&] {
                           touched_ports = true;
                           return std::vector<std::string>{};
                         },
                         [&](const std::string&) -> std::shared_ptr<SerialPort> {
                           touched_ports = true;
                           return nullptr;
                         }};
  const DeviceOperation nothing = [](ESPLoader&, ParsedArgs&) {};
  struct Case {
    const char* chip;
    const char* before;
    const char* after;
    const char* message;
  };
  for (const Case& c : {
           Case{"esp99", "default_reset", "hard_reset", "Unknown chip type 'esp99'. Choose auto, esp8266, esp32 or esp32c3."},
           Case{"auto", "whenever", "hard_reset",
                "Unknown --before mode 'whenever'. Choose default_reset, no_reset or no_reset_no_sync."},
           Case{"esp32", "no_reset", "later", "Unknown --after mode 'later'. Choose hard_reset, soft_reset or no_reset."},
       }) {
    ParsedArgs args;
    args.chip = c.chip;
    args.before = c.before;
    args.after = c.after;
    EXPECT_FATAL(run_device_flow(args, nothing, ports), c.message);
  }
  EXPECT_FALSE(touched_ports);
  EXPECT_EQ(out.text(), "");
}

}  // namespace
}  // namespace tovask
