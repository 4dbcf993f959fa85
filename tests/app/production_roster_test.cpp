// The production window's bookkeeping without a display: the Ports field's words, which boards
// get a job and which tiles go as ports come and go, and what a tile shows.

#include <gtest/gtest.h>

#include "app/board_info_text.h"
#include "app/board_tile_state.h"
#include "app/production_roster.h"

namespace quenmar {
namespace {

using V = std::vector<std::string>;

// port_words splits at spaces, tabs and newlines alike and keeps each word as written, so glob
// patterns such as "/dev/ttyUSB*" and "/tmp/b-[ab]" pass through untouched; a field of blanks
// gives no words at all.
TEST(ProductionRoster, PortWordsSplitAtBlanks) {
  EXPECT_EQ(port_words(DEFAULT_PRODUCTION_PORTS), (V{"/dev/ttyUSB*", "/dev/ttyACM*"}));
  EXPECT_EQ(port_words("  /dev/ttyUSB0\t/tmp/b-[ab]\n COM3 "), (V{"/dev/ttyUSB0", "/tmp/b-[ab]", "COM3"}));
  EXPECT_EQ(port_words(" \t "), V{});
}

// A station's life, one poll per step: each board gets the job once per appearance; a board
// left plugged in is not flashed again; a tile goes when its port goes after its job ended,
// never while the job runs; a board that comes back is a new board.
TEST(ProductionRoster, StationBooksEachAppearanceOnce) {
  // Each row is one poll: the ports in ended_before are reported through job_ended first, then
  // poll gets present, and started, gone and running are what that poll must return and leave
  // behind.
  struct Step {
    const char* what;
    V present;
    V ended_before;  // jobs that ended (ok) before this poll
    V started;
    V gone;
    std::size_t running;
  };
  // Traced: row 2 lists the same ports in another order and starts nothing; row 3 ends a while it
  // is still present, so running drops from 2 to 1 and a is not started again; row 5 ends b,
  // already absent, so only then does gone name b; row 7 starts a again because row 6 saw it go.
  const Step steps[] = {
      {"two boards plugged in", {"/dev/a", "/dev/b"}, {}, {"/dev/a", "/dev/b"}, {}, 2},
      {"nothing changed", {"/dev/b", "/dev/a"}, {}, {}, {}, 2},
      {"a done, still plugged in: not again", {"/dev/a", "/dev/b"}, {"/dev/a"}, {}, {}, 1},
      {"b pulled while its job runs: its tile stays", {"/dev/a"}, {}, {}, {}, 1},
      {"b's job ended: now its tile goes", {"/dev/a"}, {"/dev/b"}, {}, {"/dev/b"}, 0},
      {"a pulled and c plugged in at once", {"/dev/c"}, {}, {"/dev/c"}, {"/dev/a"}, 1},
      {"a back: a new board", {"/dev/a", "/dev/c"}, {}, {"/dev/a"}, {}, 2},
  };
  // One roster lives through all the rows, so each row depends on what the rows before it left
  // behind.
  BoardRoster roster;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // The ending is reported before the poll, so the poll in row 5 already sees b's job as over
    // and may let its tile go.
    for (const auto& port : step.ended_before) roster.job_ended(port, true);
    const BoardRoster::Changes changes = roster.poll(step.present);
    EXPECT_EQ(changes.started, step.started);
    EXPECT_EQ(changes.gone, step.gone);
    EXPECT_EQ(roster.running_count(), step.running);
  }
  // Two endings were reported, a in row 3 and b in row 5, both ok; c and the returning a are still
  // running and count toward neither total.
  EXPECT_EQ(roster.done_count(), 2u);
  EXPECT_EQ(roster.failed_count(), 0u);
}

// Endings are counted per board, and only for boards the roster has started.
TEST(ProductionRoster, CountsEachEndingOnce) {
  BoardRoster roster;
  roster.poll({"/dev/a", "/dev/b", "/dev/c"});
  roster.job_ended("/dev/a", true);
  roster.job_ended("/dev/b", false);
  // The second report for b changes nothing, so failed stays at 1 rather than 2.
  roster.job_ended("/dev/b", false);  // told twice: counted once
  // /dev/x was never polled, so this ok ending adds nothing to done.
  roster.job_ended("/dev/x", true);   // not a board of this run
  // The second argument supplies the board count in the text; running 1 is c, which never ended.
  EXPECT_EQ(roster_summary(roster, 3), "3 boards: 1 running, 1 done, 1 failed");
  EXPECT_TRUE(roster.running("/dev/c"));
  EXPECT_FALSE(roster.running("/dev/a"));
  // After clear the counts read zero, and a, which stayed plugged in and would not be started
  // again by the same roster, is started once more.
  roster.clear();
  EXPECT_EQ(roster_summary(roster, 1), "1 board: 0 running, 0 done, 0 failed");
  EXPECT_EQ(roster.poll({"/dev/a"}).started, V{"/dev/a"}) << "a new run starts every board again";
}

TEST(BoardTile, FollowsProgressRecordAndEnding) {
  BoardTileState tile;
  // A stage with both byte counts at 0 gives no permille, so the tile has no fraction to show.
  tile.apply(tovask::ProgressEvent{tovask::ProgressStage::connecting, 0, 0});
  EXPECT_EQ(tile.stage, "Connecting");
  EXPECT_FALSE(tile.permille) << "no byte count: the bar pulses";
  // Chip and MAC each have their own line, each with a placeholder until the record supplies it.
  EXPECT_EQ(tile.board_lines(), "Chip not read yet\nMAC not read yet");

  tovask::JobResult result;
  result.chip = "ESP32D0WDQ6 (revision 1)";
  // Applying a JobResult fills only what it holds; the MAC line keeps its placeholder until
  // result.mac is set.
  tile.apply(result);
  EXPECT_EQ(tile.board_lines(), "ESP32D0WDQ6 (revision 1)\nMAC not read yet");
  result.mac = "24:0a:c4:a1:b2:c3";
  tile.apply(result);
  EXPECT_EQ(tile.board_lines(), "ESP32D0WDQ6 (revision 1)\nMAC 24:0a:c4:a1:b2:c3");

  // Traced: 3 * 4096 = 12288 of 16384 bytes gives 12288 * 1000 / 16384 = 750 permille, shown as
  // "75 %".
  tile.apply(tovask::ProgressEvent{tovask::ProgressStage::writing, 3 * 4096, 4 * 4096});
  EXPECT_EQ(tile.stage, "Writing 75 %");
  EXPECT_EQ(tile.permille, 750);

  // An ending without an error is ok: the stage becomes "Done" and the bar is set full at 1000.
  tile.end(result);
  EXPECT_EQ(tile.ending, BoardTileState::Ending::ok);
  EXPECT_EQ(tile.stage, "Done");
  EXPECT_EQ(tile.permille, 1000);
  // Progress that arrives after the ending is ignored.
  tile.apply(tovask::ProgressEvent{tovask::ProgressStage::writing, 0, 4096});
  EXPECT_EQ(tile.stage, "Done") << "nothing moves an ended tile";
}

TEST(BoardTile, EndingsThatFail) {
  // error is the job's own error, record_error the second argument to end, and stage the text the
  // tile must show.
  struct Case {
    const char* what;
    std::optional<std::string> error;
    std::optional<std::string> record_error;
    std::string stage;
  };
  // When both errors are present the job's error is shown alone, as in row 2; a record error alone
  // is shown behind "The record could not be written: ".
  const Case cases[] = {
      {"the job failed", "Failed to connect to Espressif device: No serial data received.", std::nullopt,
       "Failed to connect to Espressif device: No serial data received."},
      {"the job failed and its record too", "Timed out", "No space left on device", "Timed out"},
      {"the board is flashed, its record is not", std::nullopt, "Could not write r.jsonl: No space left on device",
       "The record could not be written: Could not write r.jsonl: No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BoardTileState tile;
    // One of two bytes written leaves the bar half full first, so the zero checked after the
    // ending has to come from end.
    tile.apply(tovask::ProgressEvent{tovask::ProgressStage::writing, 1, 2});
    tovask::JobResult result;
    result.error = c.error;
    tile.end(result, c.record_error);
    EXPECT_EQ(tile.ending, BoardTileState::Ending::failed);
    EXPECT_EQ(tile.stage, c.stage);
    // A failed ending empties the bar, where an ok ending fills it to 1000.
    EXPECT_EQ(tile.permille, 0);
  }
}

// board_info_text stays empty until the chip is known, even with a MAC set; the MAC and then the
// flash size are added behind the chip, each after a comma.
TEST(BoardInfo, LineFromTheRecord) {
  tovask::JobResult result;
  EXPECT_EQ(board_info_text(result), "") << "nothing before the chip is known";
  result.mac = "24:0a:c4:a1:b2:c3";
  EXPECT_EQ(board_info_text(result), "");
  result.chip = "ESP32D0WDQ6 (revision 1)";
  EXPECT_EQ(board_info_text(result), "ESP32D0WDQ6 (revision 1), MAC 24:0a:c4:a1:b2:c3");
  result.flash_size = 4u << 20;
  EXPECT_EQ(board_info_text(result), "ESP32D0WDQ6 (revision 1), MAC 24:0a:c4:a1:b2:c3, 4 MB flash");
  // 16 << 20 and 512 << 10 come out as 16 MB and 512 KB; 1000, which is no multiple of 1024, stays
  // in bytes.
  EXPECT_EQ(flash_size_text(16u << 20), "16 MB");
  EXPECT_EQ(flash_size_text(512u << 10), "512 KB");
  EXPECT_EQ(flash_size_text(1000), "1000 bytes");
}

}  // namespace
}  // namespace quenmar
