// Jobs on many boards at once: the real tovask against several simulated boards, each behind
// its own pseudo-terminal, reached through links in a scratch directory that a port pattern
// matches. Each board's record must tell that board's truth, whatever the others do.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

#include "board_temp_dir.h"
#include "scratch_board.h"
#include "tovask_process.h"

namespace tovask::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Boards reached as DIR/board-NAME, so that the pattern DIR/board-* stands for all of them.
class BoardRack {
 public:
  // Links DIR/board-NAME to the new board's pseudo-terminal; create_symlink throws if the link
  // already exists, so a name can only be added again after remove, as the station test does.
  ScratchBoard& add(const std::string& name, const std::string& chip, const std::vector<std::string>& extra = {}) {
    auto board = std::make_unique<ScratchBoard>(chip, extra);
    std::filesystem::create_symlink(board->port(), link(name));
    return *(_boards[name] = std::move(board));
  }
  // Stops the board; its link goes first, so nothing opens the pseudo-terminal it leaves.
  void remove(const std::string& name) {
    // Removing the link before destroying the board means no pattern match can reach the
    // pseudo-terminal the board leaves behind.
    std::filesystem::remove(link(name));
    _boards.erase(name);
  }
  std::string link(const std::string& name) const { return _dir.file("board-" + name); }
  // One pattern names every board link, including boards added after a run has started.
  std::string pattern() const { return _dir.file("board-*"); }
  ScratchBoard& operator[](const std::string& name) { return *_boards.at(name); }
  std::string file(const std::string& name) const { return _dir.file(name); }

 private:
  TempDir _dir;
  std::map<std::string, std::unique_ptr<ScratchBoard>> _boards;
};

// Byte i is (7i + i/256) & 0xFF, e.g. i = 300 gives 2100 + 1 = 2101, which is 53; without the
// i/256 term every 256-byte block would repeat, because 7 × 256 is a multiple of 256.
Bytes test_image(std::size_t size) {
  Bytes image(size);
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>((i * 7 + i / 256) & 0xFF);
  return image;
}

// Parses the report as one JSON document per line; json::parse throws on a malformed line, which
// fails the test.
std::vector<json> report_lines(const std::string& path) {
  const Bytes bytes = read_file(path);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::vector<json> records;
  for (std::string line; std::getline(in, line);) records.push_back(json::parse(line));
  return records;
}

// The records of one port, in the order written.
std::vector<json> records_of(const std::vector<json>& records, const std::string& port) {
  // Matches on the "port" field, which holds the link path the pattern found; at() throws if a
  // record has no "port".
  std::vector<json> mine;
  for (const json& r : records)
    if (r.at("port") == port) mine.push_back(r);
  return mine;
}

// Checks the size first, so a flash file shorter than address plus image yields false instead of
// comparing past its end.
bool flash_holds(ScratchBoard& board, std::uint32_t address, const Bytes& image) {
  const Bytes flash = read_file(board.dir.file("flash.bin"));
  return flash.size() >= address + image.size() &&
         std::equal(image.begin(), image.end(), flash.begin() + static_cast<std::ptrdiff_t>(address));
}

// The silent board fails, so the run's status is 2 even though three boards succeed; with
// --retries 1 it gets two attempts and a record for each, making 3 + 2 = 5 records.
TEST(ManyBoards, ThreeGoodBoardsAndASilentOneWithReportAndRetry) {
  BoardRack rack;
  for (const char* name : {"a", "b", "c"}) rack.add(name, "esp32");
  rack.add("d", "esp32", {"--silent"});
  const Bytes image = test_image(48 * 1024);
  write_file(rack.file("app.bin"), image);
  const std::string report = rack.file("report.jsonl");

  const RunResult run = run_tovask({"--port", rack.pattern(), "--report", report, "--retries", "1", "--baud",
                                    "460800", "write_flash", "0x10000", rack.file("app.bin")},
                                   120s);
  ASSERT_EQ(run.status, 2) << run.out << run.err;
  for (const char* name : {"a", "b", "c"}) {
    EXPECT_TRUE(flash_holds(rack[name], 0x10000, image)) << name;
    EXPECT_NE(run.out.find("[" + rack.link(name) + "] Hash of data verified."), std::string::npos) << run.out;
  }
  EXPECT_NE(run.out.find("[" + rack.link("d") + "] Trying again (attempt 2 of 2)..."), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("4 boards: 3 ok, 1 failed"), std::string::npos) << run.out;

  const std::vector<json> records = report_lines(report);
  ASSERT_EQ(records.size(), 5u);
  for (const char* name : {"a", "b", "c"}) {
    const std::vector<json> mine = records_of(records, rack.link(name));
    ASSERT_EQ(mine.size(), 1u) << name;
    const json& r = mine[0];
    EXPECT_EQ(r.at("result"), "ok");
    EXPECT_TRUE(r.at("error").is_null());
    // The same chip, MAC and flash id are expected from each of the three good boards.
    EXPECT_EQ(r.at("chip"), "ESP32D0WDQ6 (revision 1)");
    EXPECT_EQ(r.at("mac"), "24:0a:c4:a1:b2:c3");
    EXPECT_EQ(r.at("flash_id"), "ef4016");
    EXPECT_EQ(r.at("command"), "write_flash");
    ASSERT_EQ(r.at("images").size(), 1u);
    EXPECT_EQ(r.at("images")[0].at("address"), 0x10000);
    EXPECT_EQ(r.at("images")[0].at("file"), rack.file("app.bin"));
    EXPECT_EQ(r.at("images")[0].at("sha256").get<std::string>().size(), 64u);
    EXPECT_GT(r.at("seconds").get<double>(), 0.0);
    // The time field must end in 'Z', a UTC timestamp.
    EXPECT_EQ(r.at("time").get<std::string>().back(), 'Z');
  }
  // The silent board never answered, so its records name no chip or MAC and list no images.
  const std::vector<json> silent = records_of(records, rack.link("d"));
  ASSERT_EQ(silent.size(), 2u) << "one record per attempt";
  for (const json& r : silent) {
    EXPECT_EQ(r.at("result"), "failed");
    EXPECT_TRUE(r.at("chip").is_null());
    EXPECT_TRUE(r.at("mac").is_null());
    EXPECT_NE(r.at("error").get<std::string>().find("Failed to connect"), std::string::npos) << r;
    EXPECT_TRUE(r.at("images").empty());
  }
}

// Boards of the three families side by side, each detected on its own and flashed through our
// stub for its family: one job, a record per board naming its chip.
TEST(ManyBoards, EachFamilySideBySideGetsItsOwnStub) {
  struct Board {
    const char* name;
    const char* chip;
    const char* record_chip;
    const char* mac;
  };
  // Each entry pairs a board option with the chip name and MAC its record must show, so a record
  // carrying another board's values fails.
  const Board boards[] = {
      {"c3", "esp32c3", "ESP32-C3 (QFN32) (revision v0.4)", "34:85:18:a1:b2:c3"},
      {"esp32", "esp32", "ESP32D0WDQ6 (revision 1)", "24:0a:c4:a1:b2:c3"},
      {"esp8266", "esp8266", "ESP8266EX", "18:fe:34:a1:b2:c3"},
  };
  BoardRack rack;
  for (const Board& b : boards) rack.add(b.name, b.chip);
  const Bytes image = test_image(96 * 1024);
  write_file(rack.file("app.bin"), image);
  const std::string report = rack.file("report.jsonl");

  const RunResult run = run_tovask({"--port", rack.pattern(), "--report", report, "--baud", "460800", "write_flash",
                                    "0x10000", rack.file("app.bin")},
                                   120s);
  // No --retries here; every board succeeds, so the status is 0, and each board's own link
  // prefixes its stub and digest lines.
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("3 boards: 3 ok, 0 failed"), std::string::npos) << run.out;
  const std::vector<json> records = report_lines(report);
  ASSERT_EQ(records.size(), 3u);
  for (const Board& b : boards) {
    SCOPED_TRACE(b.name);
    EXPECT_TRUE(flash_holds(rack[b.name], 0x10000, image));
    EXPECT_NE(run.out.find("[" + rack.link(b.name) + "] Stub running..."), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[" + rack.link(b.name) + "] Hash of data verified."), std::string::npos) << run.out;
    const std::vector<json> mine = records_of(records, rack.link(b.name));
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].at("result"), "ok");
    EXPECT_EQ(mine[0].at("chip"), b.record_chip);
    EXPECT_EQ(mine[0].at("mac"), b.mac);
    EXPECT_EQ(mine[0].at("flash_id"), "ef4016");
  }
}

// A board that vanishes mid-write, one of the wrong family for --chip, and one whose flash is
// too small for the image: the two good boards finish, and each record says what happened.
TEST(ManyBoards, FaultsStayWithTheirBoard) {
  // Five boards, each meant to end differently: two succeed, small has a 1 MB flash, other is of
  // the wrong family for --chip esp32, and vanishing is started with a fault option.
  BoardRack rack;
  rack.add("good1", "esp32");
  rack.add("good2", "esp32");
  rack.add("small", "esp32", {"--flash-size", "1MB"});
  rack.add("other", "esp8266");
  rack.add("vanishing", "esp32", {"--fault", "vanish-op:0x11:1"});
  // Compresses well, so a good board takes it quickly, but passes the end of a 1 MB flash.
  Bytes image(0x110000, 0);
  // 0x110000 is 1114112 bytes, 65536 past a 1 MB flash; only every 4096th byte is set, to i >> 12,
  // which wraps to 0 from 0x100000 on.
  for (std::size_t i = 0; i < image.size(); i += 4096) image[i] = static_cast<std::uint8_t>(i >> 12);
  write_file(rack.file("big.bin"), image);
  const std::string report = rack.file("report.jsonl");

  const RunResult run = run_tovask(
      {"--chip", "esp32", "--port", rack.pattern(), "--report", report, "write_flash", "0x0", rack.file("big.bin")},
      180s);
  ASSERT_EQ(run.status, 2) << run.out << run.err;
  EXPECT_TRUE(flash_holds(rack["good1"], 0, image));
  EXPECT_TRUE(flash_holds(rack["good2"], 0, image));

  const std::vector<json> records = report_lines(report);
  ASSERT_EQ(records.size(), 5u) << run.out;
  // Gives an empty string when a board has no record or a null error, so a missing record fails
  // both the count check and any check for an error text.
  const auto error_of = [&](const std::string& name) {
    const std::vector<json> mine = records_of(records, rack.link(name));
    EXPECT_EQ(mine.size(), 1u) << name;
    return mine.empty() || mine[0].at("error").is_null() ? std::string() : mine[0].at("error").get<std::string>();
  };
  EXPECT_EQ(error_of("good1"), "");
  EXPECT_EQ(error_of("good2"), "");
  EXPECT_NE(error_of("small").find("will not fit in 1048576 bytes of flash"), std::string::npos);
  EXPECT_NE(error_of("other").find("--chip esp32 was given, but the chip that answered is an ESP8266"),
            std::string::npos);
  EXPECT_NE(error_of("vanishing"), "");
  EXPECT_NE(run.out.find("5 boards: 2 ok, 3 failed"), std::string::npos) << run.out;
  // The small board's record still names the board it found.
  EXPECT_EQ(records_of(records, rack.link("small")).at(0).at("mac"), "24:0a:c4:a1:b2:c3");
}

TEST(ManyBoards, APatternThatMatchesNoPortIsAnError) {
  TempDir dir;
  // A pattern in a fresh temporary directory matches nothing, which is fatal with status 2.
  const RunResult run = run_tovask({"--port", dir.file("nothing-*"), "read_mac"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.out.find("A fatal error occurred: No serial port matches " + dir.file("nothing-*") + "."),
            std::string::npos)
      << run.out << run.err;
}

TEST(ManyBoards, OnePortWithAReportKeepsItsOutputAndRecordsTheJob) {
  BoardRack rack;
  rack.add("a", "esp8266");
  const RunResult plain = run_tovask({"--port", rack.link("a"), "read_mac"});
  const RunResult recorded = run_tovask({"--port", rack.link("a"), "--report", rack.file("r.jsonl"), "read_mac"});
  ASSERT_EQ(plain.status, 0) << plain.out;
  ASSERT_EQ(recorded.status, 0) << recorded.out;
  // With one port the report changes nothing printed; the record is written besides.
  EXPECT_EQ(recorded.out, plain.out);
  const std::vector<json> records = report_lines(rack.file("r.jsonl"));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].at("command"), "read_mac");
  EXPECT_EQ(records[0].at("mac"), "18:fe:34:a1:b2:c3");
  EXPECT_EQ(records[0].at("result"), "ok");

  // A record that cannot be written fails the run, though the job itself went well.
  const RunResult full = run_tovask({"--port", rack.link("a"), "--report", "/dev/full", "read_mac"});
  EXPECT_EQ(full.status, 2);
  EXPECT_NE(full.out.find("A fatal error occurred: Could not write report file /dev/full"), std::string::npos)
      << full.out;
  // Opening the report fails before the job, so no MAC line is printed.
  const RunResult bad = run_tovask({"--port", rack.link("a"), "--report", rack.file("no/such/dir/r.jsonl"), "read_mac"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.out.find("Could not open report file"), std::string::npos) << bad.out;
  EXPECT_EQ(bad.out.find("MAC:"), std::string::npos) << "nothing runs without its record";
}

// Station mode: each board that appears gets the job once; one left plugged in is left alone;
// one plugged in again gets it again; Ctrl-C ends the station.
TEST(ManyBoards, StationFlashesEachBoardOncePerAppearance) {
  BoardRack rack;
  write_file(rack.file("app.bin"), test_image(8 * 1024));
  testkit::ChildProcess station(TOVASK_PATH,
                                {"--watch", "--port", rack.pattern(), "write_flash", "0x0", rack.file("app.bin")});
  std::string seen;
  // Accumulates the station's lines into seen until text occurs times times or 60 s pass;
  // read_line waits at most 1 s, so the deadline is checked again even when no line comes.
  const auto wait_for = [&](const std::string& text, int times) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (count(seen, text) < times && std::chrono::steady_clock::now() < deadline) {
      if (auto line = station.read_line(1s)) seen += *line + "\n";
    }
    return count(seen, text) >= times;
  };
  const auto done = [&](const std::string& name) { return "[" + rack.link(name) + "] Done in"; };

  rack.add("a", "esp8266");
  ASSERT_TRUE(wait_for(done("a"), 1)) << seen;
  rack.add("b", "esp32");
  ASSERT_TRUE(wait_for(done("b"), 1)) << seen;
  ASSERT_TRUE(wait_for("2 done, 0 failed", 1)) << seen;
  // After the port vanishes, re-adding a under the same link counts as a new appearance: a is done
  // twice, and the total reaches 3.
  rack.remove("a");
  ASSERT_TRUE(wait_for("[" + rack.link("a") + "] Port gone.", 1)) << seen;
  rack.add("a", "esp8266");
  ASSERT_TRUE(wait_for(done("a"), 2)) << seen;
  ASSERT_TRUE(wait_for("3 done, 0 failed", 1)) << seen;

  // SIGINT ends the station with status 0; what finish returns is appended to seen before the last
  // checks, so the closing summary is searched too.
  station.send_signal(SIGINT);
  const testkit::ChildProcess::Result end = station.finish(30s);
  seen += end.out;
  EXPECT_EQ(end.status, 0) << seen << end.err;
  EXPECT_EQ(count(seen, done("b")), 1) << "a board left plugged in is not flashed again\n" << seen;
  EXPECT_NE(seen.find("Station ended: 3 done, 0 failed."), std::string::npos) << seen;
}

}  // namespace
}  // namespace tovask::test
