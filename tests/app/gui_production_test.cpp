// The production window against simulated boards: boards reached through links that a port
// pattern matches, each job on its own thread, a tile per board, the report file's records,
// and station mode with boards plugged in and pulled out while it runs.

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>

#include <nlohmann/json.hpp>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filepicker.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/production_window.h"
#include "gui_window_fixture.h"
#include "tests/e2e/board_process.h"

namespace quenmar::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

void press(wxButton* button) {
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  button->ProcessWindowEvent(event);
}

std::string text_of(const wxWindow* control) { return control->GetLabel().ToStdString(wxConvUTF8); }

std::vector<json> report_lines(const std::string& path) {
  std::istringstream in(read_text(path));
  std::vector<json> records;
  for (std::string line; std::getline(in, line);) records.push_back(json::parse(line));
  return records;
}

const std::string CHIP = "ESP32D0WDQ6 (revision 1)";
const std::string MAC = "24:0a:c4:a1:b2:c3";

class Production : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    write_text(firmware, incompressible_firmware(64 * 1024));
  }

  // Simulated ESP32 boards (the stub played on this machine, so they are quick), each reached
  // as WORK/board-NAME, with its flash in WORK/flash-NAME.bin.
  void plug(const std::string& name, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--chip", "esp32", "--host-stub", "--flash", work.file("flash-" + name + ".bin"),
                                  "--link", link(name)};
    args.insert(args.end(), extra.begin(), extra.end());
    boards[name] = std::make_unique<tovask::test::BoardProcess>(args);
    ASSERT_FALSE(boards[name]->port().empty()) << "the simulated board did not start";
  }
  // The board ends; its link goes with it.
  void pull(const std::string& name) { boards.erase(name); }
  std::string link(const std::string& name) const { return work.file("board-" + name); }
  bool flash_holds_firmware(const std::string& name) const {
    return read_text(work.file("flash-" + name + ".bin")).substr(0, 64 * 1024) == read_text(firmware);
  }

  // The main window with the firmware chosen, and its Tools > Production... window.
  ProductionWindow* open_production() {
    open();
    window->config.firmware_path = firmware;
    wxCommandEvent menu(wxEVT_MENU);
    window->_on_production(menu);
    ProductionWindow* production = window->production_window();
    if (production) {
      production->ports_field->SetValue(work.file("board-*"));
      production->report_picker->SetPath(wxString::FromUTF8(report));
    }
    return production;
  }

  ScratchDir work;
  std::string firmware = work.file("app.bin");
  std::string report = work.file("records.jsonl");
  std::map<std::string, std::unique_ptr<tovask::test::BoardProcess>> boards;
};

// Three boards by one pattern, one of which never answers: the two good ones end green with
// their chip and MAC and hold the firmware; the silent one ends red with its error; each
// attempt has its record; the window is ready for the next run.
TEST_F(Production, ThreeBoardsByAPatternEachWithItsTileAndRecord) {
  plug("a");
  plug("b");
  plug("c", {"--silent"});
  ProductionWindow* production = open_production();
  ASSERT_NE(production, nullptr);
  EXPECT_EQ(text_of(production->settings_line).rfind("app.bin at 0x00000, 115200 baud, DIO, flash kept", 0), 0u)
      << text_of(production->settings_line);

  press(production->start_button);
  EXPECT_EQ(production->tile_ports(), (std::vector<std::string>{link("a"), link("b"), link("c")}));
  EXPECT_TRUE(production->running());
  EXPECT_FALSE(production->start_button->IsEnabled());
  EXPECT_FALSE(production->ports_field->IsEnabled());
  EXPECT_TRUE(production->stop_button->IsEnabled());

  // The good boards finish while the silent one is still being tried.
  ASSERT_TRUE(pump_until([&] { return production->roster().done_count() == 2 || !production->running(); }, 120s));
  EXPECT_TRUE(production->tile(link("c"))->state.ending == BoardTileState::Ending::running)
      << "a silent board takes its connect attempts: it is still running";
  ASSERT_TRUE(pump_until([&] { return !production->running(); }, 120s));
  pump_for(100ms);
  screenshot(production, "production-window");

  for (const std::string name : {"a", "b"}) {
    SCOPED_TRACE(name);
    const ProductionWindow::Tile* tile = production->tile(link(name));
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->state.ending, BoardTileState::Ending::ok) << tile->state.stage;
    EXPECT_EQ(text_of(tile->board), CHIP + "\nMAC " + MAC);
    EXPECT_EQ(text_of(tile->stage), "Done");
    EXPECT_EQ(tile->bar->GetValue(), 1000);
    EXPECT_EQ(tile->panel->GetBackgroundColour(), wxColour(0xC8, 0xEE, 0xC8));
    EXPECT_TRUE(flash_holds_firmware(name));
  }
  const ProductionWindow::Tile* silent = production->tile(link("c"));
  ASSERT_NE(silent, nullptr);
  EXPECT_EQ(silent->state.ending, BoardTileState::Ending::failed);
  EXPECT_NE(text_of(silent->stage).find("Failed to connect"), std::string::npos) << text_of(silent->stage);
  EXPECT_EQ(text_of(silent->board), "Chip not read yet\nMAC not read yet");
  EXPECT_EQ(silent->bar->GetValue(), 0);
  EXPECT_EQ(silent->panel->GetBackgroundColour(), wxColour(0xF6, 0xC4, 0xC0));
  EXPECT_EQ(text_of(production->status_line), "3 boards: 0 running, 2 done, 1 failed");
  EXPECT_TRUE(production->start_button->IsEnabled());
  EXPECT_FALSE(production->stop_button->IsEnabled());

  const std::vector<json> records = report_lines(report);
  ASSERT_EQ(records.size(), 3u) << read_text(report);
  std::map<std::string, json> by_port;
  for (const json& r : records) by_port[r.at("port")] = r;
  for (const std::string name : {"a", "b"}) {
    SCOPED_TRACE(name);
    const json& r = by_port.at(link(name));
    EXPECT_EQ(r.at("result"), "ok");
    EXPECT_TRUE(r.at("error").is_null());
    EXPECT_EQ(r.at("command"), "write_flash");
    EXPECT_EQ(r.at("chip"), CHIP);
    EXPECT_EQ(r.at("mac"), MAC);
    ASSERT_EQ(r.at("images").size(), 1u);
    EXPECT_EQ(r.at("images")[0].at("address"), 0);
    EXPECT_EQ(r.at("images")[0].at("file"), firmware);
    EXPECT_EQ(r.at("images")[0].at("sha256").get<std::string>().size(), 64u);
  }
  const json& failed = by_port.at(link("c"));
  EXPECT_EQ(failed.at("result"), "failed");
  EXPECT_EQ(failed.at("error"), silent->state.stage);
  EXPECT_TRUE(failed.at("chip").is_null());
}

// What keeps a run from starting is said in the window, and nothing starts.
TEST_F(Production, RunsThatCannotStartSaySo) {
  ProductionWindow* production = open_production();
  ASSERT_NE(production, nullptr);
  struct Case {
    const char* what;
    std::function<void()> set;
    std::string says;
  };
  const Case cases[] = {
      {"a pattern that matches nothing", [&] { production->ports_field->SetValue(work.file("board-*")); },
       "No serial port matches " + work.file("board-*")},
      {"no ports named", [&] { production->ports_field->SetValue("   "); }, "Name the ports to flash"},
      {"a report file that cannot be opened",
       [&] {
         production->ports_field->SetValue("/dev/null");
         production->report_picker->SetPath(wxString::FromUTF8(work.file("no/such/dir/r.jsonl")));
       },
       work.file("no/such/dir/r.jsonl")},
      {"no firmware chosen in the main window", [&] { window->config.firmware_path.reset(); },
       "Choose a firmware file in the main window before starting."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.set();
    press(production->start_button);
    EXPECT_FALSE(production->running());
    EXPECT_TRUE(production->tile_ports().empty());
    EXPECT_NE(text_of(production->status_line).find(c.says), std::string::npos) << text_of(production->status_line);
    EXPECT_TRUE(production->start_button->IsEnabled());
  }
}

// Station mode: each board that is plugged in gets the job once, a board left plugged in is
// not flashed again, a tile goes when its board is pulled after its job, a board plugged in
// again is flashed again, and Stop ends the watching.
TEST_F(Production, StationFlashesEachBoardOncePerAppearance) {
  ProductionWindow* production = open_production();
  ASSERT_NE(production, nullptr);
  production->station_toggle->SetValue(true);
  press(production->start_button);
  EXPECT_TRUE(production->running()) << "watching, with no board yet";
  EXPECT_TRUE(production->tile_ports().empty());

  auto ended_ok = [&](const std::string& name) {
    const ProductionWindow::Tile* tile = production->tile(link(name));
    return tile != nullptr && tile->state.ending == BoardTileState::Ending::ok;
  };
  plug("a");
  ASSERT_TRUE(pump_until([&] { return ended_ok("a"); }, 60s)) << text_of(production->status_line);
  plug("b");
  ASSERT_TRUE(pump_until([&] { return ended_ok("b"); }, 60s)) << text_of(production->status_line);
  pump_for(1500ms);  // three more looks at the ports
  EXPECT_EQ(report_lines(report).size(), 2u) << "boards left plugged in are not flashed again";

  pull("a");
  ASSERT_TRUE(pump_until([&] { return production->tile(link("a")) == nullptr; }, 10s));
  EXPECT_EQ(production->tile_ports(), std::vector<std::string>{link("b")});
  plug("a");
  ASSERT_TRUE(pump_until([&] { return ended_ok("a"); }, 60s)) << text_of(production->status_line);
  EXPECT_EQ(report_lines(report).size(), 3u) << "a board plugged in again is a new board";
  EXPECT_NE(text_of(production->status_line).find("2 boards: 0 running, 3 done, 0 failed"), std::string::npos)
      << text_of(production->status_line);

  press(production->stop_button);
  EXPECT_FALSE(production->running());
  EXPECT_TRUE(production->start_button->IsEnabled());
  EXPECT_TRUE(production->station_toggle->IsEnabled());
  pull("b");
  pump_for(1s);
  EXPECT_EQ(production->tile_ports().size(), 2u) << "no longer watching: the tiles stay";
}

}  // namespace
}  // namespace quenmar::test
