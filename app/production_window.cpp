/*
 * A window that flashes many boards in parallel with the main window's settings, one thread and
 * one tile per board. on_start checks the settings, the Ports words and the report file, removes
 * the previous run's tiles, then builds a Run holding the plan, stop signal, report, tile
 * callbacks and board threads. Boards come from expanding the ports once or, in station mode, from
 * a timer poll, with BoardRoster deciding which are new or gone. Board threads report through
 * TileLines and the GUI channel, so progress, record and end calls arrive on the GUI thread keyed
 * by port. A run ends when nothing is watched and no board is running.
 */
#include "app/production_window.h"

#include <exception>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filename.h>
#include <wx/filepicker.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/wrapsizer.h>

#include "app/argument_vector.h"
#include "app/gui_channel.h"
#include "app/tile_lines.h"
#include "engine/cli/port_patterns.h"
#include "engine/common/file_io.h"

namespace quenmar {
namespace {

// UTF-8 conversions used for every label, path and field value.
wxString wx(std::string_view text) { return wxString::FromUTF8(text.data(), text.size()); }
std::string utf8(const wxString& text) { return text.ToStdString(wxConvUTF8); }

// Station mode looks at the ports this often.
constexpr int STATION_POLL_MS = 500;

// Tile width in pixels; the bar and the wrapped stage text are 20 pixels narrower so they fit
// inside it.
constexpr int TILE_WIDTH = 300;

// Backgrounds of a tile whose job has ended, and the text colour of a start error in the status
// line.
const wxColour OK_COLOUR(0xC8, 0xEE, 0xC8);
const wxColour FAILED_COLOUR(0xF6, 0xC4, 0xC0);
const wxColour FAILURE_TEXT_COLOUR(0xC0, 0x00, 0x00);

// wxWidgets wildcard: description and pattern pairs separated by bars.
const char* const REPORT_WILDCARD = "JSON Lines (*.jsonl)|*.jsonl|All files (*)|*";

}  // namespace

// _settings is called whenever the main window's settings are needed, so no copy goes stale;
// _ports lists the ports that the Ports words expand against and is copied into each run's plan.
ProductionWindow::ProductionWindow(wxWindow* parent, std::function<FlashConfig()> settings, tovask::PortAccess ports)
    : wxFrame(parent, wxID_ANY, "Production", wxDefaultPosition, wxSize(980, 640)),
      _settings(std::move(settings)),
      _ports(std::move(ports)),
      _channel(std::make_shared<GuiChannel>(this)),
      _station_timer(this) {
  _init_ui();
  _show_settings();
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { _on_station_poll(); }, _station_timer.GetId());
  Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& event) {
    // Returning to an idle window refreshes the Job line with the main window's current settings;
    // during a run it keeps the line shown at Start. Skip lets the toolkit go on handling the
    // activation.
    if (event.GetActive() && !running()) _show_settings();
    event.Skip();
  });
  Bind(wxEVT_CLOSE_WINDOW, &ProductionWindow::_on_close, this);
}

ProductionWindow::~ProductionWindow() {
  // Stopping the timer first keeps a tick from starting a board while the run is torn down.
  _station_timer.Stop();
  // What the boards' threads post from now on goes nowhere; the threads end at their next
  // block or wait, and the run waits for them.
  _channel->detach();
  // The stop is asked before the reset, so the threads the run waits for can end.
  if (_run) _run->stop.request_stop();
  _run.reset();
}

// Null for a port that has no tile: never started, or its tile has gone.
const ProductionWindow::Tile* ProductionWindow::tile(const std::string& port) const {
  auto it = _tiles.find(port);
  return it == _tiles.end() ? nullptr : &it->second;
}

std::vector<std::string> ProductionWindow::tile_ports() const {
  std::vector<std::string> ports;
  for (const auto& [port, tile] : _tiles) ports.push_back(port);
  return ports;
}

void ProductionWindow::_init_ui() {
  auto* panel = new wxPanel(this);
  // Two columns, labels left and controls right; only column 1 grows with the window.
  auto* grid = new wxFlexGridSizer(2, 10, 10);

  ports_field = new wxTextCtrl(panel, wxID_ANY, DEFAULT_PRODUCTION_PORTS, wxDefaultPosition, wxDefaultSize, 0,
                               wxDefaultValidator, "production-ports");
  ports_field->SetToolTip("Serial ports, or shell patterns such as /dev/ttyUSB*, separated by blanks");
  report_picker = new wxFilePickerCtrl(panel, wxID_ANY, wxEmptyString, "Append each board's record to",
                                       REPORT_WILDCARD, wxDefaultPosition, wxDefaultSize,
                                       wxFLP_SAVE | wxFLP_USE_TEXTCTRL | wxFLP_SMALL);
  report_picker->SetToolTip("Optional: one JSON line per board and attempt is appended to this file");
  station_toggle = new wxCheckBox(panel, wxID_ANY, "Flash every new board");
  station_toggle->SetToolTip("Keep watching the ports: each board plugged in gets the job once");
  start_button = new wxButton(panel, wxID_ANY, "Start");
  stop_button = new wxButton(panel, wxID_ANY, "Stop");
  // Stop is enabled only while a run is on; _set_controls switches Start and Stop together.
  stop_button->Enable(false);
  start_button->Bind(wxEVT_BUTTON, &ProductionWindow::on_start, this);
  stop_button->Bind(wxEVT_BUTTON, &ProductionWindow::on_stop, this);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(start_button);
  buttons->AddSpacer(10);
  buttons->Add(stop_button);
  buttons->AddSpacer(20);
  buttons->Add(station_toggle, 0, wxALIGN_CENTER_VERTICAL);

  settings_line = new wxStaticText(panel, wxID_ANY, "");
  status_line = new wxStaticText(panel, wxID_ANY, "");

  grid->Add(new wxStaticText(panel, wxID_ANY, "Ports"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(ports_field, 1, wxEXPAND);
  grid->Add(new wxStaticText(panel, wxID_ANY, "Report file"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(report_picker, 1, wxEXPAND);
  grid->Add(new wxStaticText(panel, wxID_ANY, "Job"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(settings_line, 1, wxEXPAND);
  // An empty cell keeps the buttons in the control column.
  grid->Add(new wxStaticText(panel, wxID_ANY, ""));
  grid->Add(buttons);
  grid->AddGrowableCol(1, 1);

  // Tiles flow left to right and wrap into new rows; the area scrolls only vertically, 10 pixels
  // per step.
  tiles_area = new wxScrolledWindow(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxBORDER_THEME);
  tiles_area->SetScrollRate(0, 10);
  tiles_area->SetSizer(new wxWrapSizer(wxHORIZONTAL));

  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(grid, 0, wxEXPAND | wxALL, 15);
  column->Add(status_line, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 15);
  column->Add(tiles_area, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 15);
  panel->SetSizer(column);

  auto* frame_sizer = new wxBoxSizer(wxVERTICAL);
  frame_sizer->Add(panel, 1, wxEXPAND);
  SetSizer(frame_sizer);
  SetMinSize(ClientToWindowSize(wxSize(TILE_WIDTH + 200, 400)));
}

// Example: firmware ".../app.bin", 115200 baud, mode "dio", no erase give "app.bin at 0x00000,
// 115200 baud, DIO, flash kept (the main window's settings)"; only the file name shows, not its
// folder.
void ProductionWindow::_show_settings() {
  const FlashConfig config = _settings();
  const std::string firmware =
      config.firmware_path ? utf8(wxFileName(wx(*config.firmware_path)).GetFullName()) : "(no firmware file chosen)";
  std::string mode = config.mode;
  // Passed through unsigned char because std::toupper is undefined for negative char values.
  for (char& c : mode) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  settings_line->SetLabel(wx(firmware + " at 0x00000, " + std::to_string(config.baud) + " baud, " + mode + ", " +
                             (config.erase_before_flash ? "whole flash erased first" : "flash kept") +
                             " (the main window's settings)"));
}

void ProductionWindow::_fail_to_start(const std::string& why) {
  // Only this sets the failure colour; _show_status and on_start set the normal colour again.
  status_line->SetForegroundColour(FAILURE_TEXT_COLOUR);
  status_line->SetLabel(wx(why));
  // Laid out again because the new label can change the line's size.
  status_line->GetParent()->Layout();
}

void ProductionWindow::on_start(wxCommandEvent&) {
  // A second Start during a run does nothing.
  if (running()) return;
  _show_settings();
  // Read once, so the checks and the plan use the same settings.
  const FlashConfig config = _settings();
  if (!config.firmware_path) {
    _fail_to_start("Choose a firmware file in the main window before starting.");
    return;
  }
  std::vector<std::string> words = port_words(utf8(ports_field->GetValue()));
  if (words.empty()) {
    _fail_to_start("Name the ports to flash: names or patterns such as /dev/ttyUSB*, separated by blanks.");
    return;
  }
  const bool station = station_toggle->GetValue();
  auto run = std::make_unique<Run>();
  std::vector<std::string> names;
  // Every check that can fail comes before the previous run is touched, so a refused start leaves
  // its tiles and counts on screen.
  try {
    // Once: every pattern must match a port. Station mode waits for boards to come.
    if (!station) names = tovask::expand_port_names(words, _ports.list(), true);
    const std::string report = utf8(report_picker->GetPath());
    // Made inside the try, so a report that cannot be made fails the start and shows its message.
    if (!report.empty()) run->report = std::make_unique<tovask::JobReport>(report);
  } catch (const std::exception& e) {
    _fail_to_start(e.what());
    return;
  }

  // The previous run's tiles go; its jobs have all ended.
  _run.reset();
  for (auto& [port, tile] : _tiles) tile.panel->Destroy();
  _tiles.clear();
  // With the roster cleared, counts start at zero and every port is a new board.
  _roster.clear();
  _words = std::move(words);

  run->plan.words = board_flash_arguments(config);
  run->plan.attempts = 1;
  // The Run owns the report; the plan only points at it, which holds while the Run lives.
  run->plan.report = run->report.get();
  run->plan.ports = _ports;
  // The three calls arrive on the GUI thread through the channel, each carrying the board's port,
  // which finds its tile.
  run->lines = std::make_unique<TileLines>(
      _channel,
      TileCalls{[this](const std::string& port, const tovask::ProgressEvent& e) { _on_progress(port, e); },
                [this](const std::string& port, const tovask::JobResult& r) { _on_record(port, r); },
                [this](const std::string& port, const tovask::JobResult& r, bool last) { _on_ended(port, r, last); }});
  _run = std::move(run);
  // _watching keeps a station run alive while no board runs; _end_run_if_idle checks it.
  _watching = station;
  _set_controls(true);
  status_line->SetForegroundColour(GetForegroundColour());
  if (station) {
    // One poll at once, so boards already plugged in start without waiting for the first tick.
    _on_station_poll();
    _station_timer.Start(STATION_POLL_MS);
  } else {
    // The freshly cleared roster reports every name as started, a name listed twice only once.
    for (const auto& port : _roster.poll(names).started) _start_board(port);
    _show_status();
  }
}

void ProductionWindow::on_stop(wxCommandEvent&) {
  // Polling ends first so no board starts after the stop; running boards get the stop signal and
  // are counted as each _on_ended arrives.
  _station_timer.Stop();
  _watching = false;
  if (_run) _run->stop.request_stop();
  stop_button->Enable(false);
  if (_roster.running_count() > 0) {
    status_line->SetLabel(wx("Stopping: " + roster_summary(_roster, _tiles.size())));
  }
  // With no board running the run ends here; otherwise the controls stay locked until the last
  // board ends.
  _end_run_if_idle();
}

void ProductionWindow::_on_station_poll() {
  // A tick after the watch or run has ended does nothing.
  if (!_watching || !_run) return;
  std::vector<std::string> present;
  try {
    present = tovask::expand_port_names(_words, _ports.list(), false);
  } catch (const std::exception& e) {
    _station_timer.Stop();
    _watching = false;
    _fail_to_start(e.what());
    _end_run_if_idle();
    return;
  }
  const BoardRoster::Changes changes = _roster.poll(present);
  for (const auto& port : changes.gone) _remove_tile(port);
  for (const auto& port : changes.started) _start_board(port);
  // The status line is redrawn only when tiles came or went, not on every tick.
  if (!changes.gone.empty() || !changes.started.empty()) _show_status();
}

// Called only for ports the roster has just marked running: makes the tile, then starts the
// board's thread.
void ProductionWindow::_start_board(const std::string& port) {
  Tile tile;
  tile.state.port = port;
  tile.state.stage = "Starting";
  tile.panel = new wxPanel(tiles_area, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_SIMPLE);
  auto* box = new wxBoxSizer(wxVERTICAL);
  tile.port = new wxStaticText(tile.panel, wxID_ANY, wx(port), wxDefaultPosition, wxDefaultSize,
                               wxST_ELLIPSIZE_START);
  tile.port->SetFont(tile.port->GetFont().Bold());
  tile.board = new wxStaticText(tile.panel, wxID_ANY, "");
  tile.bar = new wxGauge(tile.panel, wxID_ANY, 1000, wxDefaultPosition, wxSize(TILE_WIDTH - 20, -1),
                         wxGA_HORIZONTAL | wxGA_SMOOTH);
  tile.stage = new wxStaticText(tile.panel, wxID_ANY, "");
  box->Add(tile.port, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 8);
  box->Add(tile.board, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 8);
  box->Add(tile.bar, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 8);
  box->Add(tile.stage, 0, wxEXPAND | wxALL, 8);
  tile.panel->SetSizer(box);
  tile.panel->SetMinSize(wxSize(TILE_WIDTH, -1));
  tiles_area->GetSizer()->Add(tile.panel, 0, wxALL, 5);
  // The tile is copied into the map; both copies point at the same widgets, and _show draws the
  // map's copy.
  Tile& placed = _tiles[port] = tile;
  _show(placed);
  // The board's job on its own thread; its changes come back through the GUI channel.
  _run->boards[port] = std::make_unique<tovask::BoardThread>(_run->plan, port, _run->stop, *_run->lines);
}

// Called only for boards the roster reports gone, whose job has ended.
void ProductionWindow::_remove_tile(const std::string& port) {
  auto it = _tiles.find(port);
  if (it == _tiles.end()) return;
  it->second.panel->Destroy();
  _tiles.erase(it);
  if (_run) _run->boards.erase(port);  // its job has ended: nothing to wait for
  // FitInside recomputes the scrollable size so the area shrinks after a tile goes.
  tiles_area->FitInside();
  tiles_area->Layout();
}

void ProductionWindow::_on_progress(const std::string& port, const tovask::ProgressEvent& event) {
  auto it = _tiles.find(port);
  // Calls for a port with no tile are dropped.
  if (it == _tiles.end()) return;
  it->second.state.apply(event);
  _show(it->second);
}

void ProductionWindow::_on_record(const std::string& port, const tovask::JobResult& result) {
  auto it = _tiles.find(port);
  if (it == _tiles.end()) return;
  it->second.state.apply(result);
  _show(it->second);
}

void ProductionWindow::_on_ended(const std::string& port, const tovask::JobResult& result, bool last) {
  auto it = _tiles.find(port);
  // Only the last call for a board ends its tile; earlier calls and any arriving after the run has
  // gone are ignored.
  if (!last || it == _tiles.end() || !_run) return;
  // The thread ends right after this call was posted; its outcome says whether the record
  // was written.
  std::optional<std::string> record_error;
  if (auto board = _run->boards.find(port); board != _run->boards.end()) {
    // Joined before outcome() is read, so the outcome is complete.
    board->second->join();
    record_error = board->second->outcome().report_error;
  }
  it->second.state.end(result, record_error);
  // The done or failed count follows the tile state's ending, which also takes the record error.
  _roster.job_ended(port, it->second.state.ending == BoardTileState::Ending::ok);
  _show(it->second);
  _show_status();
  _end_run_if_idle();
}

// Redraws one tile from its state; with no permille the bar pulses instead of showing a value.
void ProductionWindow::_show(Tile& tile) {
  const BoardTileState& state = tile.state;
  tile.board->SetLabel(wx(state.board_lines()));
  tile.stage->SetLabel(wx(state.stage));
  tile.stage->Wrap(TILE_WIDTH - 20);
  if (state.permille) {
    tile.bar->SetValue(*state.permille);
  } else {
    tile.bar->Pulse();
  }
  // An ended tile gets the ok or failed background and black text on it.
  if (state.ending != BoardTileState::Ending::running) {
    tile.panel->SetBackgroundColour(state.ending == BoardTileState::Ending::ok ? OK_COLOUR : FAILED_COLOUR);
    for (wxStaticText* text : {tile.port, tile.board, tile.stage}) text->SetForegroundColour(*wxBLACK);
    tile.panel->Refresh();
  }
  tile.panel->Layout();
  tiles_area->FitInside();
  tiles_area->Layout();
}

void ProductionWindow::_show_status() {
  std::string text = roster_summary(_roster, _tiles.size());
  // In station mode, e.g. "Watching /dev/ttyUSB*. 2 boards: 1 running, 1 done, 0 failed".
  if (_watching) text = "Watching " + utf8(ports_field->GetValue()) + ". " + text;
  status_line->SetForegroundColour(GetForegroundColour());
  status_line->SetLabel(wx(text));
  status_line->GetParent()->Layout();
}

// Settings fields lock during a run, so the Ports words and report stay those the run started
// with.
void ProductionWindow::_set_controls(bool running) {
  ports_field->Enable(!running);
  report_picker->Enable(!running);
  station_toggle->Enable(!running);
  start_button->Enable(!running);
  stop_button->Enable(running);
}

void ProductionWindow::_end_run_if_idle() {
  // A station run with no boards stays on until it is stopped.
  if (_watching || _roster.running_count() > 0) return;
  _set_controls(false);
  _show_status();
}

void ProductionWindow::_on_close(wxCloseEvent& event) {
  // The jobs stop; the window waits for them as it goes.
  _station_timer.Stop();
  _watching = false;
  if (_run) _run->stop.request_stop();
  // Skip lets the toolkit go on to destroy the window; the stop is asked first so the threads are
  // already ending when the destructor waits.
  event.Skip();
}

}  // namespace quenmar
