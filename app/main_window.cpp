/*
 * Builds the flasher's main window and does all of its work on the GUI thread. The port box,
 * firmware chooser and radio rows edit the shared config. The flash button copies that config into
 * a FlashingThread, whose reports, progress, board record and finish come back as calls posted
 * through one GuiChannel. Console text arrives through a RedirectText installed as the output
 * sink, and a serial monitor reuses the same engine and console whenever no job holds the port. A
 * two-second timer refreshes the port list, and closing or exiting asks before abandoning a
 * running job.
 */
#include "app/main_window.h"

#include <algorithm>
#include <cctype>

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/filename.h>
#include <wx/filepicker.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/settings.h>
#include <wx/stdpaths.h>
#include <wx/textctrl.h>

#include "app/about_dialog.h"
#include "app/app_constants.h"
#include "app/argument_vector.h"
#include "app/board_text.h"
#include "app/flashing_thread.h"
#include "app/gui_channel.h"
#include "app/html_popup.h"
#include "app/pictures.h"
#include "app/port_list.h"
#include "app/board_info_text.h"
#include "app/production_window.h"
#include "app/redirect_text.h"
#include "app/stop_job_question.h"
#include "engine/cli/engine_main.h"
#include "engine/common/output_sink.h"

namespace quenmar {
namespace {

// Passes the size explicitly, so a string_view that is not nul-terminated still converts whole.
wxString wx(std::string_view text) { return wxString::FromUTF8(text.data(), text.size()); }
std::string utf8(const wxString& text) { return text.ToStdString(wxConvUTF8); }

// How often the port list looks for plugged or removed serial devices.
constexpr int PORT_WATCH_MS = 2000;

// Why a job failed stands out from the engine's blue output.
const wxColour FAILURE_COLOUR(0xC0, 0x00, 0x00);

// The file chooser's filters, firmware images first.
const char* const FIRMWARE_WILDCARD = "Firmware images (*.bin)|*.bin|All files (*)|*";

// The flash button's three labels: idle, while a job runs (a click then stops it), and after a
// stop was asked until the job ends.
const char* const FLASH_LABEL = "Flash Quenmar";
const char* const STOP_LABEL = "Stop";
const char* const STOPPING_LABEL = "Stopping...";
// The board line before a job has reached a board.
const char* const NO_BOARD_TEXT = "No board read yet: flashing shows its chip, MAC and flash size here.";

}  // namespace

// An empty engine or port lister falls back to the real engine entry and serial port listing, so a
// caller can supply its own instead.
QuenmarFlasher::QuenmarFlasher(wxWindow* parent, const wxString& title, EngineEntry engine,
                               std::function<std::vector<tovask::SerialPortInfo>()> ports)
    : wxFrame(parent, wxID_ANY, title, wxDefaultPosition, wxSize(725, 650),
              wxDEFAULT_FRAME_STYLE | wxNO_FULL_REPAINT_ON_RESIZE),
      _engine(engine ? std::move(engine) : EngineEntry([](const std::vector<std::string>& argv, tovask::StopSignal& stop) {
        tovask::main(argv, stop);
      })),
      _list_ports(ports ? std::move(ports) : std::function<std::vector<tovask::SerialPortInfo>()>(tovask::list_serial_ports)),
      _channel(std::make_shared<GuiChannel>(this)),
      _port_watch(this),
      _monitor(_channel, _engine) {
  // Returns true when the job may be stopped. While the question is open, _stop_question lets
  // _on_job_finished tell it that the job already ended. The pointer is cleared before the local
  // question goes out of scope.
  confirm_stop_job = [this] {
    StopJobQuestion question(this);
    _stop_question = &question;
    const StopJobQuestion::Answer answer = question.ask();
    _stop_question = nullptr;
    return answer != StopJobQuestion::Answer::keep_flashing;
  };

  // A settings file that cannot be used does not stop startup. load reports the problem here, and
  // the problem is printed once the console exists.
  std::string load_problem;
  config = FlashConfig::load(_get_config_file_path(), &load_problem);
  _build_status_bar();
  _set_icons();
  _build_menu_bar();
  _init_ui();
  // The sink writes into console_ctrl, so it can only be made after _init_ui has built the
  // console.
  _console_sink = std::make_shared<RedirectText>(
      console_ctrl, _channel, [this](const tovask::ProgressEvent& event) { _on_progress(event); },
      [this](const tovask::JobResult& result) { _on_record(result); });
  // From here on, output::write text, progress events and board records all reach this window
  // through the sink.
  tovask::output::install(_console_sink);
  Centre(wxBOTH);
  Show(true);

  tovask::output::write("Connect your device\n");
  tovask::output::write("\nIf you chose the serial port auto-select feature you might need to \n");
  tovask::output::write("turn off Bluetooth\n");
  if (!load_problem.empty()) {
    tovask::output::write(load_problem + "\n");
    // Marks the unusable file so that File > Exit moves it aside before writing new settings.
    _keep_settings_file_aside = true;
    const std::string aside = FlashConfig::aside_name(_get_config_file_path());
    // aside_name may give an empty name; then no advice line is printed.
    if (!aside.empty()) tovask::output::write("File > Exit keeps this file as " + aside + " and writes a new one.\n");
  }

  Bind(wxEVT_CLOSE_WINDOW, &QuenmarFlasher::_on_close, this);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { _on_port_watch(); }, _port_watch.GetId());
  _port_watch.Start(PORT_WATCH_MS);
}

// The order matters. The timer stops so no refresh runs on a dying window, and the monitor ends.
// Only then is the channel detached.
QuenmarFlasher::~QuenmarFlasher() {
  _port_watch.Stop();
  _stop_monitor();
  // Output of a job that outlives the window goes nowhere from now on.
  _channel->detach();
}

std::string QuenmarFlasher::_get_config_file_path() {
  wxStandardPaths& paths = wxStandardPaths::Get();
  // With the XDG layout, the user config directory on Unix-like systems is the XDG config
  // directory rather than the home directory.
  paths.SetFileLayout(wxStandardPaths::FileLayout_XDG);
  return utf8(paths.GetUserConfigDir()) + "/quenmar-lumbrel.json";
}

// Refreshes _port_infos as a side effect. The tooltip and the port watch both compare against that
// list.
std::vector<std::string> QuenmarFlasher::_get_serial_ports() {
  _port_infos = _list_ports();
  std::vector<std::string> devices;
  for (const auto& info : _port_infos) devices.push_back(info.device);
  return port_entries(std::move(devices));
}

void QuenmarFlasher::_build_status_bar() {
  statusBar = CreateStatusBar(2, wxSTB_SIZEGRIP);
  // Negative widths are shares of the bar: the first field gets two thirds and the status field
  // gets one third.
  const int widths[] = {-2, -1};
  statusBar->SetStatusWidths(2, widths);
  statusBar->SetStatusText(wxString::Format("Welcome to Quenmar Lumbrel %s", wx(APP_VERSION)), 0);
}

void QuenmarFlasher::_set_icons() {
  wxIcon icon;
  icon.CopyFromBitmap(picture_bitmap(Picture::icon));
  SetIcon(icon);
}

void QuenmarFlasher::_build_menu_bar() {
#ifdef __WXMAC__
  // Tells wx which menu id is the Quit item, so macOS shows it in the application menu.
  wxApp::s_macExitMenuItemId = wxID_EXIT;
#endif
  menuBar = new wxMenuBar();

  auto* file_menu = new wxMenu();
  auto* exit_item = new wxMenuItem(file_menu, wxID_EXIT, "E&xit\tCtrl-Q", "Exit Quenmar Lumbrel");
  exit_item->SetBitmap(picture_bitmap(Picture::exit));
  file_menu->Append(exit_item);
  Bind(wxEVT_MENU, &QuenmarFlasher::_on_exit_app, this, wxID_EXIT);

  auto* tools_menu = new wxMenu();
  // The production item has no stock id, so it gets a fresh unique one.
  const int production_id = wxWindow::NewControlId();
  tools_menu->Append(production_id, "&Production...\tCtrl-P",
                     "Flash many boards at once with these settings, or each board as it is plugged in");
  Bind(wxEVT_MENU, &QuenmarFlasher::_on_production, this, production_id);

  auto* help_menu = new wxMenu();
  help_menu->Append(wxID_ABOUT, "&About Quenmar Lumbrel", "About");
  Bind(wxEVT_MENU, &QuenmarFlasher::_on_help_about, this, wxID_ABOUT);

  menuBar->Append(file_menu, "&File");
  menuBar->Append(tools_menu, "&Tools");
  menuBar->Append(help_menu, "&Help");
  SetMenuBar(menuBar);
}

// The first button of a row starts a new radio group, so each row's buttons exclude only each
// other. The button matching the saved rate starts checked, and its name carries the rate, e.g.
// "baud-115200".
wxRadioButton* QuenmarFlasher::add_baud_radio_button(wxWindow* panel, wxSizer* row, int rate, bool first) {
  auto* button = new ValueRadioButton<int>(panel, wxID_ANY, wxString::Format("%d", rate), wxDefaultPosition,
                                           wxDefaultSize, first ? wxRB_GROUP : 0, wxDefaultValidator,
                                           wxString::Format("baud-%d", rate));
  button->value = rate;
  button->SetValue(rate == config.baud);
  button->Bind(wxEVT_RADIOBUTTON, &QuenmarFlasher::on_baud_changed, this);
  row->Add(button);
  row->AddSpacer(10);
  baud_buttons.push_back(button);
  return button;
}

wxRadioButton* QuenmarFlasher::add_flash_mode_radio_button(wxWindow* panel, wxSizer* row, const std::string& mode,
                                                           const wxString& label, bool first) {
  auto* button = new ValueRadioButton<std::string>(panel, wxID_ANY, label, wxDefaultPosition, wxDefaultSize,
                                                   first ? wxRB_GROUP : 0, wxDefaultValidator, wx("mode-" + mode));
  button->value = mode;
  button->SetValue(mode == config.mode);
  button->Bind(wxEVT_RADIOBUTTON, &QuenmarFlasher::on_mode_changed, this);
  row->Add(button);
  row->AddSpacer(10);
  mode_buttons.push_back(button);
  return button;
}

wxRadioButton* QuenmarFlasher::add_erase_radio_button(wxWindow* panel, wxSizer* row, bool erase,
                                                      const wxString& label, bool first) {
  auto* button = new ValueRadioButton<bool>(panel, wxID_ANY, label, wxDefaultPosition, wxDefaultSize,
                                            first ? wxRB_GROUP : 0, wxDefaultValidator,
                                            erase ? "erase-True" : "erase-False");
  button->value = erase;
  button->SetValue(erase == config.erase_before_flash);
  button->Bind(wxEVT_RADIOBUTTON, &QuenmarFlasher::on_erase_changed, this);
  row->Add(button);
  row->AddSpacer(10);
  erase_buttons.push_back(button);
  return button;
}

void QuenmarFlasher::_init_ui() {
  auto* panel = new wxPanel(this);
  auto* hbox = new wxBoxSizer(wxHORIZONTAL);
  // Eight rows of two columns, with 10 px gaps both ways. The rows are port, board line, file,
  // baud, mode, erase, button and console.
  auto* grid = new wxFlexGridSizer(8, 2, 10, 10);

  // Controls first, in keyboard (Tab) order; labels and the info icon after them.
  auto* port_box = new wxBoxSizer(wxHORIZONTAL);
  choice = new wxComboBox(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                          wxCB_DROPDOWN);
  // The order matters: the list is filled, then the saved port is chosen, and only then is the
  // tooltip set, because it reads the selection.
  _fill_ports(_get_serial_ports());
  _select_configured_port();
  _update_port_tooltip();
  choice->Bind(wxEVT_CHOICE, &QuenmarFlasher::on_select_port, this);
  choice->Bind(wxEVT_COMBOBOX, &QuenmarFlasher::on_select_port, this);
  // Typing is handled apart from picking an entry, so blank text can leave the saved port alone.
  choice->Bind(wxEVT_TEXT, &QuenmarFlasher::on_type_port, this);
  port_box->Add(choice, 1, wxEXPAND);

  wxBitmap reload = picture_bitmap(Picture::reload);
  reload_button = new wxBitmapButton(panel, wxID_ANY, reload, wxDefaultPosition,
                                     wxSize(reload.GetWidth() + 7, reload.GetHeight() + 7));
  reload_button->SetToolTip("Reload serial device list");
  reload_button->Bind(wxEVT_BUTTON, &QuenmarFlasher::on_reload, this);
  port_box->Add(reload_button, 0);  // right-aligned: the list takes the rest

  file_picker = new wxFilePickerCtrl(panel, wxID_ANY, wxEmptyString, wxFileSelectorPromptStr, FIRMWARE_WILDCARD,
                                     wxDefaultPosition, wxDefaultSize, wxFLP_USE_TEXTCTRL);
  file_picker->Bind(wxEVT_FILEPICKER_CHANGED, &QuenmarFlasher::on_pick_file, this);

  auto* baud_row = new wxBoxSizer(wxHORIZONTAL);
  bool first = true;
  // Only the first rate opens the group. The same first flag is reused for each row below.
  for (int rate : supported_baud_rates) {
    add_baud_radio_button(panel, baud_row, rate, first);
    first = false;
  }

  auto* mode_row = new wxBoxSizer(wxHORIZONTAL);
  first = true;
  for (const auto& mode : flash_modes) {
    add_flash_mode_radio_button(panel, mode_row, std::string(mode.mode), wx(mode.label), first);
    first = false;
  }

  auto* erase_row = new wxBoxSizer(wxHORIZONTAL);
  add_erase_radio_button(panel, erase_row, false, "no", true);
  add_erase_radio_button(panel, erase_row, true, "yes, wipes all data", false);

  flash_button = new wxButton(panel, wxID_ANY, FLASH_LABEL);
  flash_button->Bind(wxEVT_BUTTON, &QuenmarFlasher::on_clicked, this);

  console_ctrl = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL);
  // A 13-pixel-high monospace font. Width 0 lets the font choose its own width.
  console_ctrl->SetFont(wxFont(wxSize(0, 13), wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
  console_ctrl->SetBackgroundColour(*wxWHITE);
  console_ctrl->SetForegroundColour(*wxBLUE);
  // Appended text is blue by default. report_failure switches to red for its reason and back to
  // blue afterwards.
  console_ctrl->SetDefaultStyle(wxTextAttr(*wxBLUE));

  monitor_toggle = new wxCheckBox(panel, wxID_ANY, "Monitor");
  monitor_toggle->SetToolTip("Show what the board prints: after flashing (the board is reset into its program), "
                             "or now, attached to what runs");
  monitor_toggle->Bind(wxEVT_CHECKBOX, &QuenmarFlasher::on_monitor_toggled, this);
  monitor_rate = new wxChoice(panel, wxID_ANY);
  for (int rate : monitor_rates) monitor_rate->Append(wxString::Format("%d", rate));
  // Starts at the first rate. _start_monitor reads this selection when a monitor starts.
  monitor_rate->SetSelection(0);
  monitor_rate->SetToolTip("The board's line rate: 115200 for most programs, 74880 for the ESP8266's boot messages");
  monitor_rate->Bind(wxEVT_CHOICE, &QuenmarFlasher::on_monitor_rate, this);

  auto* port_label = new wxStaticText(panel, wxID_ANY, "Serial port");
  auto* file_label = new wxStaticText(panel, wxID_ANY, "Quenmar firmware");
  auto* baud_label = new wxStaticText(panel, wxID_ANY, "Baud rate");
  auto* mode_label_box = new wxBoxSizer(wxHORIZONTAL);
  mode_label_box->Add(new wxStaticText(panel, wxID_ANY, "Flash mode"), 1, wxALIGN_CENTER_VERTICAL);
  info_icon = new wxStaticBitmap(panel, wxID_ANY, picture_bitmap(Picture::info));
  info_icon->Bind(wxEVT_MOTION, &QuenmarFlasher::on_info_hover, this);
  mode_label_box->Add(info_icon, 0, wxALIGN_CENTER_VERTICAL);  // right-aligned: the label takes the rest
  auto* erase_label = new wxStaticText(panel, wxID_ANY, "Erase flash");
  auto* console_label = new wxStaticText(panel, wxID_ANY, "Console");
  auto* console_label_box = new wxBoxSizer(wxVERTICAL);
  console_label_box->Add(console_label);
  console_label_box->AddSpacer(10);
  console_label_box->Add(monitor_toggle);
  console_label_box->AddSpacer(5);
  console_label_box->Add(monitor_rate, 0, wxEXPAND);
  // The range is 1000, so the bar moves in tenths of a percent. _on_progress and _on_job_finished
  // both work in these per-mille steps.
  progress_bar = new wxGauge(panel, wxID_ANY, 1000, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL | wxGA_SMOOTH);
  auto* console_box = new wxBoxSizer(wxVERTICAL);
  console_box->Add(console_ctrl, 1, wxEXPAND);
  console_box->Add(progress_bar, 0, wxEXPAND | wxTOP, 5);

  board_info = new wxStaticText(panel, wxID_ANY, NO_BOARD_TEXT, wxDefaultPosition, wxDefaultSize,
                                wxST_ELLIPSIZE_END, "board-info");
  board_info->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));

  // Each label sits level with its control's text.
  grid->Add(port_label, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(port_box, 1, wxEXPAND);
  // An empty label fills the left cell, so the board line sits under the port box.
  grid->Add(new wxStaticText(panel, wxID_ANY, ""));
  grid->Add(board_info, 1, wxEXPAND);
  grid->Add(file_label, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(file_picker, 1, wxEXPAND);
  grid->Add(baud_label, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(baud_row);
  grid->Add(mode_label_box, 1, wxEXPAND);
  grid->Add(mode_row);
  grid->Add(erase_label, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(erase_row);
  grid->Add(new wxStaticText(panel, wxID_ANY, ""));
  grid->Add(flash_button, 1, wxEXPAND);
  grid->Add(console_label_box, 1, wxEXPAND);
  grid->Add(console_box, 1, wxEXPAND);
  // Row 7 is the console, so it alone takes spare height. Column 1, which holds the controls,
  // takes spare width.
  grid->AddGrowableRow(7, 1);
  grid->AddGrowableCol(1, 1);

  hbox->Add(grid, 2, wxALL | wxEXPAND, 15);
  panel->SetSizer(hbox);

  // At large text or scaling the seven baud rates need more than the default width: never clip.
  auto* frame_sizer = new wxBoxSizer(wxVERTICAL);
  frame_sizer->Add(panel, 1, wxEXPAND);
  SetSizer(frame_sizer);
  // The window size is worked out from the sizer's minimum client size. The current size only ever
  // grows to it, never shrinks.
  wxSize needed = ClientToWindowSize(frame_sizer->GetMinSize());
  SetMinSize(needed);
  wxSize size = GetSize();
  size.IncTo(needed);
  SetSize(size);
}

// _filling_ports makes on_type_port ignore text events the box may send while it is cleared and
// refilled, so a refill cannot change config.port.
void QuenmarFlasher::_fill_ports(const std::vector<std::string>& entries) {
  _filling_ports = true;
  choice->Clear();
  for (const auto& entry : entries) choice->Append(wx(entry));
  _filling_ports = false;
}

// Looks up the saved port among the listed entries. When it is absent, shows_typed_port decides
// whether it is put back as typed text.
void QuenmarFlasher::_select_configured_port() {
  std::vector<std::string> entries;
  for (unsigned i = 0; i < choice->GetCount(); ++i) entries.push_back(utf8(choice->GetString(i)));
  int index = configured_port_index(entries, config.port);
  _filling_ports = true;
  if (index >= 0) {
    choice->SetSelection(index);
  } else if (shows_typed_port(entries, config.port)) {
    // ChangeValue sets the text without sending a text event. The guard covers the selection
    // change above.
    choice->ChangeValue(wx(*config.port));
  }
  _filling_ports = false;
}

// No selection, which includes typed text, keeps the generic tip. Index 0 is treated as the
// auto-select entry. Any other index shows the device, its description and hardware id, skipping
// fields that are empty or "n/a".
void QuenmarFlasher::_update_port_tooltip() {
  int index = choice->GetSelection();
  wxString tip = "Serial port the board is connected to";
  if (index == 0) {
    tip = "Lets the flasher try every serial port until one answers";
  } else if (index > 0) {
    std::string device = utf8(choice->GetString(static_cast<unsigned>(index)));
    for (const auto& info : _port_infos) {
      if (info.device != device) continue;
      tip = wx(info.device);
      if (!info.description.empty() && info.description != "n/a") tip += "\n" + wx(info.description);
      if (!info.hwid.empty() && info.hwid != "n/a") tip += "\n" + wx(info.hwid);
    }
  }
  choice->SetToolTip(tip);
}

void QuenmarFlasher::on_select_port(wxCommandEvent& event) {
  // The entry text is stored as it is, the auto-select entry included. _start_monitor recognises
  // that entry by its auto_select prefix.
  config.port = utf8(event.GetString());
  _update_port_tooltip();
}

void QuenmarFlasher::on_type_port(wxCommandEvent& event) {
  if (_filling_ports) return;
  // Blanks leave the saved port as it was; anything else is the port, as typed.
  if (const std::optional<std::string> port = typed_port(utf8(event.GetString()))) config.port = *port;
  _update_port_tooltip();
}

void QuenmarFlasher::on_reload(wxCommandEvent&) {
  _fill_ports(_get_serial_ports());
  // Refilling leaves the box with no selection. The saved port returns only when shows_typed_port,
  // asked about a list with no devices, allows it. Otherwise the box stays empty, and the flash
  // button then asks for a port.
  if (shows_typed_port(port_entries({}), config.port)) _select_configured_port();
  _update_port_tooltip();
}

// Only a change in the set of device names counts. Sorting ignores order, and descriptions are not
// compared. For example, known {COM3} and now {COM3, COM4} refresh the list, while an unchanged
// set returns without touching the box, so typing is not disturbed.
void QuenmarFlasher::_on_port_watch() {
  std::vector<std::string> known;
  for (const auto& info : _port_infos) known.push_back(info.device);
  std::vector<tovask::SerialPortInfo> now = _list_ports();
  std::vector<std::string> current;
  for (const auto& info : now) current.push_back(info.device);
  std::sort(known.begin(), known.end());
  std::sort(current.begin(), current.end());
  if (known == current) return;

  // A device came or went: refresh, keeping the chosen entry when it is still there.
  int old_index = choice->GetSelection();
  // The selected entry's text is kept because _fill_ports clears the box.
  std::string selected = old_index >= 0 ? utf8(choice->GetString(static_cast<unsigned>(old_index))) : std::string();
  _port_infos = std::move(now);
  std::vector<std::string> entries = port_entries(std::move(current));
  _fill_ports(entries);
  // A selected entry is chosen again by name if it is still listed, and otherwise the box is left
  // empty. With nothing selected, the saved port may come back as typed text.
  if (old_index >= 0) {
    int index = configured_port_index(entries, selected);
    _filling_ports = true;
    if (index >= 0) choice->SetSelection(index);
    _filling_ports = false;
  } else if (shows_typed_port(entries, config.port)) {
    _select_configured_port();
  }
  _update_port_tooltip();
}

void QuenmarFlasher::on_pick_file(wxFileDirPickerEvent& event) {
  std::string path = utf8(event.GetPath());
  // Every single quote is dropped from the path. A path made only of quotes counts as no firmware.
  std::erase(path, '\'');
  if (path.empty()) {
    config.firmware_path.reset();
    return;
  }
  config.firmware_path = path;
  // The chooser opens next to the file chosen last.
  const wxString folder = wxFileName(event.GetPath()).GetPath();
  if (!folder.empty()) file_picker->SetInitialDirectory(folder);
}

void QuenmarFlasher::on_baud_changed(wxCommandEvent& event) {
  // The cast gives null for a button of another type. The checked test makes only the button now
  // selected set the rate.
  auto* button = dynamic_cast<ValueRadioButton<int>*>(event.GetEventObject());
  if (button && button->GetValue()) config.baud = button->value;
}

void QuenmarFlasher::on_mode_changed(wxCommandEvent& event) {
  auto* button = dynamic_cast<ValueRadioButton<std::string>*>(event.GetEventObject());
  if (button && button->GetValue()) config.mode = button->value;
}

void QuenmarFlasher::on_erase_changed(wxCommandEvent& event) {
  auto* button = dynamic_cast<ValueRadioButton<bool>*>(event.GetEventObject());
  if (button && button->GetValue()) config.erase_before_flash = button->value;
}

// Replaces the whole console with the message. Styling from 0 to the last position then colours
// all of it red.
void QuenmarFlasher::report_error(const std::string& message) {
  _console_sink->release_held();
  console_ctrl->SetValue(wx(message));
  console_ctrl->SetStyle(0, console_ctrl->GetLastPosition(), wxTextAttr(FAILURE_COLOUR));
}

void QuenmarFlasher::report_failure(const std::string& reason) {
  _console_sink->release_held();
  // The reason starts on its own line. Only the reason is red, because the default style goes back
  // to blue right after it.
  if (!console_ctrl->IsEmpty() && !console_ctrl->GetValue().EndsWith("\n")) console_ctrl->AppendText("\n");
  console_ctrl->SetDefaultStyle(wxTextAttr(FAILURE_COLOUR));
  console_ctrl->AppendText(wx(reason) + "\n");
  console_ctrl->SetDefaultStyle(wxTextAttr(*wxBLUE));
}

void QuenmarFlasher::log_message(const std::string& message) { console_ctrl->AppendText(wx(message)); }

// The same button starts a job or stops the running one, depending on _job_running.
void QuenmarFlasher::on_clicked(wxCommandEvent&) {
  if (_job_running) {
    // The button reads "Stop": the job ends at its next block or wait and says what it left
    // behind.
    if (_job_stop) _job_stop->request_stop();
    // Stays disabled as "Stopping..." until _on_job_finished re-enables it, so repeated clicks do
    // nothing.
    flash_button->SetLabel(STOPPING_LABEL);
    flash_button->Enable(false);
    statusBar->SetStatusText("Stopping", 1);
    return;
  }
  console_ctrl->SetValue("");
  // The job writes to the port the box shows. After a reload, or when the saved port is no
  // longer listed, the box is empty while the settings still name the old port: flashing a
  // device the user cannot see is not safe, so an empty box asks for a port instead.
  FlashConfig job_config = config;
  // The port comes from the box text, not from config.port. Blank text gives no port, and the job
  // is refused below.
  job_config.port = typed_port(utf8(choice->GetValue()));
  if (!job_config.is_complete()) {
    // Both messages appear when both the port and the firmware are missing.
    if (!job_config.port) log_message("Choose a serial port (or the Auto-select entry) before flashing.\n");
    if (!job_config.firmware_path) log_message("Choose a firmware file before flashing.\n");
    statusBar->SetStatusText("Not started", 1);
    return;
  }
  // The monitor holds the port: it ends first (and starts again after a flash that succeeded).
  _stop_monitor();
  // Remembered so the monitor can open the same port after a successful flash.
  _job_port = *job_config.port;
  board_info->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
  board_info->SetLabel(NO_BOARD_TEXT);
  // One job at a time: a second job would write the same port at once and corrupt the flash.
  _job_running = true;
  _set_controls_enabled(false);
  flash_button->SetLabel(STOP_LABEL);
  _show_progress("Starting", 0);
  JobReports reports{[this](const std::string& message) { report_error(message); },
                     [this](const std::string& reason) { report_failure(reason); }};
  // start copies this local object into its thread, so it may end with this function. The stop
  // signal stays shared through _job_stop.
  FlashingThread job(_channel, std::move(job_config), _engine, std::move(reports),
                     [this](JobOutcome outcome) { _on_job_finished(outcome); });
  _job_stop = job.stop_signal();
  job.start();
}

// Runs on the GUI thread as the job's last posted call, whatever way the job ended.
void QuenmarFlasher::_on_job_finished(JobOutcome outcome) {
  _console_sink->release_held();
  _job_running = false;
  _job_stop.reset();
  _set_controls_enabled(true);
  flash_button->SetLabel(FLASH_LABEL);
  flash_button->Enable(true);
  // A bar left part-way would look like a job still going: it is full or empty, and the
  // status bar says which ending it was.
  const char* status = outcome == JobOutcome::flashed ? "Done" : outcome == JobOutcome::stopped ? "Stopped" : "Failed";
  // A flashed job fills the bar to its range of 1000. A stopped or failed job empties it.
  _show_progress(status, outcome == JobOutcome::flashed ? progress_bar->GetRange() : 0);
  // A close that waits on the stop question goes on now: there is nothing left to stop.
  if (_stop_question) {
    _stop_question->job_ended();
    return;
  }
  // The board is left in its loader: the monitor's reset starts the program just written.
  if (outcome == JobOutcome::flashed && monitor_toggle->GetValue()) _start_monitor(_job_port, true);
}

void QuenmarFlasher::_end_console_line() {
  if (!console_ctrl->IsEmpty() && !console_ctrl->GetValue().EndsWith("\n")) console_ctrl->AppendText("\n");
}

// Any earlier monitor ends first. No selection (-1) is read as index 0. For example, selection 1
// uses monitor_rates[1].
void QuenmarFlasher::_start_monitor(const std::string& port, bool reset) {
  _stop_monitor();
  const int rate = monitor_rates.at(static_cast<std::size_t>(std::max(monitor_rate->GetSelection(), 0)));
  _monitor_port = port;
  _end_console_line();
  // The auto-select entry names no single port, so the header then leaves out the "on <port>"
  // part.
  const std::string where = port.starts_with(auto_select) ? std::string() : " on " + port;
  log_message("--- Monitor" + where + " at " + std::to_string(rate) + " baud, " +
              (reset ? "board reset" : "attached without reset") + " ---\n");
  // Each monitor run gets a new BoardText. _stop_monitor closes the previous one.
  _board_text = std::make_shared<BoardText>(console_ctrl, _channel);
  _monitor.start(monitor_arguments(port, rate, reset), _board_text,
                 [this](const std::string& failure) { _on_monitor_ended(failure); });
}

void QuenmarFlasher::_stop_monitor() {
  // _board_text is null until the first monitor has started.
  _monitor.stop();
  if (_board_text) _board_text->close();
}

// An empty failure means the monitor ended without an error.
void QuenmarFlasher::_on_monitor_ended(const std::string& failure) {
  // It ended by itself: the toggle no longer promises output.
  _stop_monitor();
  monitor_toggle->SetValue(false);
  if (!failure.empty()) {
    report_failure(failure);
  } else {
    _end_console_line();
    log_message("--- Monitor ended ---\n");
  }
}

void QuenmarFlasher::on_monitor_toggled(wxCommandEvent&) {
  if (!monitor_toggle->GetValue()) {
    // Unticking while no monitor runs does nothing.
    if (!_monitor.running()) return;
    _stop_monitor();
    _end_console_line();
    log_message("--- Monitor stopped ---\n");
    return;
  }
  // Ticking during a job only records the wish. _on_job_finished reads the toggle when the job
  // ends.
  if (_job_running) return;  // it starts once the flash job has succeeded
  const std::optional<std::string> port = typed_port(utf8(choice->GetValue()));
  if (!port) {
    _end_console_line();
    log_message("Choose a serial port (or the Auto-select entry) before monitoring.\n");
    monitor_toggle->SetValue(false);
    return;
  }
  _start_monitor(*port, false);
}

void QuenmarFlasher::on_monitor_rate(wxCommandEvent&) {
  // A new rate takes a new monitor on the same port.
  if (_monitor.running()) _start_monitor(_monitor_port, false);
}

// The first letter of the stage name is capitalised for the status bar.
void QuenmarFlasher::_on_progress(const tovask::ProgressEvent& event) {
  std::string stage(tovask::stage_name(event.stage));
  stage[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(stage[0])));
  // A total of zero also keeps the division below from running.
  if (event.total == 0) {
    // No byte count (connecting, erasing the whole chip): a moving bar.
    statusBar->SetStatusText(wx(stage + "..."), 1);
    progress_bar->Pulse();
    return;
  }
  // Capped at 1000 if done exceeds total. For example, done 512 of total 2048 gives 250, shown as
  // "<Stage> 25 %".
  const int permille = std::min(static_cast<int>(event.done * 1000 / event.total), 1000);
  _show_progress(wxString::Format("%s %d %%", wx(stage), permille / 10), permille);
}

void QuenmarFlasher::_on_record(const tovask::JobResult& result) {
  const std::string text = board_info_text(result);
  // A record with no text leaves the board line as it was.
  if (text.empty()) return;
  // wxNullColour drops the grey used while no board has been read.
  board_info->SetForegroundColour(wxNullColour);
  board_info->SetLabel(wx(text));
  board_info->SetToolTip(wx(text));
}

void QuenmarFlasher::_show_progress(const wxString& status, int permille) {
  // The status bar first: on GTK, changing its text right after the bar's value leaves the
  // bar drawn at its previous value until the next change.
  statusBar->SetStatusText(status, 1);
  progress_bar->SetValue(permille);
}

// The flash button and the monitor controls stay enabled: the button acts as Stop, and ticking the
// toggle is deferred until the job ends.
void QuenmarFlasher::_set_controls_enabled(bool enabled) {
  choice->Enable(enabled);
  reload_button->Enable(enabled);
  file_picker->Enable(enabled);
  for (auto* b : baud_buttons) b->Enable(enabled);
  for (auto* b : mode_buttons) b->Enable(enabled);
  for (auto* b : erase_buttons) b->Enable(enabled);
}

// A close that cannot be vetoed skips the question. The stop is still requested and the monitor
// still ends.
void QuenmarFlasher::_on_close(wxCloseEvent& event) {
  if (_job_running && event.CanVeto()) {
    if (!confirm_stop_job()) {
      event.Veto();
      return;
    }
  }
  // The job ends at its next block or wait and releases the port; the program waits for that
  // (bounded) before it ends. The monitor ends here.
  if (_job_stop) _job_stop->request_stop();
  _stop_monitor();
  // Skip lets the default handling go on and destroy the window.
  event.Skip();
}

// Keeps the unusable settings file aside if needed, then writes the settings. A write error is
// printed and the window stays open. Close(true) cannot be vetoed, so _on_close does not ask a
// second time.
void QuenmarFlasher::_on_exit_app(wxCommandEvent&) {
  if (_job_running && !confirm_stop_job()) return;
  std::string path = _get_config_file_path();
  try {
    if (_keep_settings_file_aside) {
      const std::string aside = FlashConfig::keep_aside(path);
      // Cleared right away, so a retry after a failed write does not move the file aside again.
      _keep_settings_file_aside = false;
      if (!aside.empty()) log_message("\nThe settings file " + path + " that could not be used is kept as " + aside + ".\n");
    }
    config.safe(path);
  } catch (const SettingsWriteError& e) {
    log_message(std::string("\n") + e.what() + "\n");
    return;
  }
  Close(true);
}

// Every mouse motion over the icon opens a new popup, which destroys itself once dismissed.
void QuenmarFlasher::on_info_hover(wxMouseEvent&) {
  auto* popup = new HtmlPopupTransientWindow(this, wxSIMPLE_BORDER, wx(flash_help), wxColour("#FFB6C1"),
                                             wxSize(410, 140));
  // Above the icon, clear of the flash button below it; under the icon only where the screen
  // has no room above.
  const wxPoint origin = info_icon->ClientToScreen(wxPoint(0, 0));
  // For example, an icon top at y = 300 with a popup 150 px high puts the popup's top at y = 150,
  // provided that is still on the screen.
  const wxPoint above(origin.x, origin.y - popup->GetSize().GetHeight());
  if (above.y >= wxGetClientDisplayRect().GetTop())
    popup->Move(above);
  else
    popup->Position(origin, wxSize(0, info_icon->GetSize().GetHeight()));
  popup->Popup();
}

void QuenmarFlasher::_on_production(wxCommandEvent&) {
  // Created once, on first use, and later shown and raised again. It reads the current config
  // through the getter each time.
  if (!_production) _production = new ProductionWindow(this, [this] { return config; });
  _production->Show();
  _production->Raise();
}

void QuenmarFlasher::_on_help_about(wxCommandEvent&) {
  // Shown modally, then destroyed once it returns.
  auto* dialog = new AboutDlg(this);
  dialog->ShowModal();
  dialog->Destroy();
}

}  // namespace quenmar
