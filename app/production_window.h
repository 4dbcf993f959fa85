#pragma once
// The production window: the main window's flash job on many boards at once. The Ports field
// names ports and shell patterns; Start gives every port they match the job, each board on a
// thread of its own with a tile that shows its port, chip, MAC and progress, then green or red
// with the error. With "Flash every new board" the window keeps watching the ports and gives
// each board that appears the job once; a board's tile goes when its port goes after its job
// ended. Stop stops the running jobs (and the watching). Each attempt's record is appended to
// the report file when one is chosen.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/timer.h>

#include "app/board_tile_state.h"
#include "app/flash_config.h"
#include "app/production_roster.h"
#include "engine/cli/board_thread.h"
#include "engine/cli/device_run_flow.h"
#include "engine/cli/job_report.h"
#include "engine/common/stop_signal.h"

class wxButton;
class wxCheckBox;
class wxFilePickerCtrl;
class wxGauge;
class wxPanel;
class wxScrolledWindow;
class wxStaticText;
class wxTextCtrl;

namespace quenmar {

class GuiChannel;
class TileLines;

class ProductionWindow : public wxFrame {
 public:
  // `settings` gives the main window's settings at the time of a Start (firmware, baud, mode,
  // erase); `ports` lists and opens the serial ports (the system's by default).
  ProductionWindow(wxWindow* parent, std::function<FlashConfig()> settings,
                   tovask::PortAccess ports = tovask::system_port_access());
  // Stops the running jobs and waits for them (each ends at its next block or wait).
  ~ProductionWindow() override;

  // One board's tile.
  struct Tile {
    wxPanel* panel = nullptr;
    wxStaticText* port = nullptr;
    wxStaticText* board = nullptr;  // chip and MAC
    wxGauge* bar = nullptr;
    wxStaticText* stage = nullptr;  // stage and share, "Done", or the error
    BoardTileState state;
  };

  wxTextCtrl* ports_field = nullptr;
  wxFilePickerCtrl* report_picker = nullptr;
  wxCheckBox* station_toggle = nullptr;  // "Flash every new board"
  wxButton* start_button = nullptr;
  wxButton* stop_button = nullptr;
  wxStaticText* settings_line = nullptr;  // what the main window's settings make each job do
  wxStaticText* status_line = nullptr;    // the run's counts, or why it could not start
  wxScrolledWindow* tiles_area = nullptr;

  // GUI thread.
  const Tile* tile(const std::string& port) const;
  std::vector<std::string> tile_ports() const;
  // Jobs run, or the window watches for new boards.
  bool running() const { return _run != nullptr && (_watching || _roster.running_count() > 0); }
  const BoardRoster& roster() const { return _roster; }

  // Handlers, public so tests can drive them as the toolkit would.
  void on_start(wxCommandEvent& event);
  void on_stop(wxCommandEvent& event);
  // Station mode's look at the ports (every 0.5 s).
  void _on_station_poll();

 private:
  // What one Start runs with; the boards' threads go first when it ends.
  struct Run {
    std::unique_ptr<tovask::JobReport> report;
    tovask::StopSignal stop;
    tovask::BoardPlan plan;
    std::unique_ptr<TileLines> lines;
    std::map<std::string, std::unique_ptr<tovask::BoardThread>> boards;
  };

  void _init_ui();
  void _show_settings();
  void _fail_to_start(const std::string& why);
  void _start_board(const std::string& port);
  void _remove_tile(const std::string& port);
  void _on_progress(const std::string& port, const tovask::ProgressEvent& event);
  void _on_record(const std::string& port, const tovask::JobResult& result);
  void _on_ended(const std::string& port, const tovask::JobResult& result, bool last);
  void _show(Tile& tile);
  void _show_status();
  void _set_controls(bool running);
  void _end_run_if_idle();
  void _on_close(wxCloseEvent& event);

  std::function<FlashConfig()> _settings;
  tovask::PortAccess _ports;
  std::shared_ptr<GuiChannel> _channel;
  wxTimer _station_timer;
  std::vector<std::string> _words;  // the Ports field's names and patterns at Start
  bool _watching = false;
  BoardRoster _roster;
  std::map<std::string, Tile> _tiles;
  std::unique_ptr<Run> _run;
};

}  // namespace quenmar
