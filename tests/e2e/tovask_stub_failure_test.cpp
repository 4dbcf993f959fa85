// A failure our stub reports is named in words after the status bytes; any other failure
// reads exactly as the status bytes alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_process.h"
#include "board_temp_dir.h"
#include "tovask_process.h"

namespace tovask::test {
namespace {

TEST(StubFailure, TheStubsFailureCodeIsNamedOthersAreNot) {
  struct Case {
    std::string chip;
    std::vector<std::string> board_extra;
    std::string message;
  };
  const std::vector<Case> cases{
      // Past the end of a 4 MiB flash: the stub's own code for a failed erase.
      {"esp32", {}, "Failed to erase region (result was 01CE). The flasher stub reports: flash erase failed."},
      {"esp8266", {}, "Failed to erase region (result was 01CE). The flasher stub reports: flash erase failed."},
      // The board fails the request with a ROM loader's code: no words of the stub's.
      {"esp32", {"--fault", "fail:0xd1"}, "Failed to erase region (result was 0106)"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> args{"--chip", c.chip, "--flash", dir.file("flash.bin"), "--flash-size", "0x400000"};
    args.insert(args.end(), c.board_extra.begin(), c.board_extra.end());
    BoardProcess board(args);
    ASSERT_FALSE(board.port().empty());
    const auto r = run_tovask({"--port", board.port(), "--after", "no_reset", "erase_region", "0x3FF000", "0x2000"});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("\nA fatal error occurred: " + c.message + "\n"), std::string::npos) << c.chip << "\n" << r.out;
  }
}

}  // namespace
}  // namespace tovask::test
