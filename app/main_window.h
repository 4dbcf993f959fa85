#pragma once
// The main window: status bar, menus, and the panel with the port list, firmware file, baud
// rate, flash mode, erase choice, flash button and console. It owns the settings record.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include "app/flash_config.h"
#include "app/flashing_job.h"
#include "app/monitor_job.h"
#include "engine/common/job_result.h"
#include "engine/common/progress_event.h"
#include "engine/common/stop_signal.h"
#include "engine/platform/serial_port.h"

class wxBitmapButton;
class wxButton;
class wxCheckBox;
class wxChoice;
class wxFileDirPickerEvent;
class wxFilePickerCtrl;
class wxGauge;
class wxMenuBar;
class wxStaticBitmap;
class wxStaticText;
class wxStatusBar;
class wxTextCtrl;

namespace quenmar {

class BoardText;
class GuiChannel;
class ProductionWindow;
class RedirectText;
class StopJobQuestion;

// A radio button that carries the value it stands for.
template <class T>
class ValueRadioButton : public wxRadioButton {
 public:
  using wxRadioButton::wxRadioButton;
  T value{};
};

class QuenmarFlasher : public wxFrame {
 public:
  // `engine` runs the flashing job's command (the engine's entry point by default); `ports`
  // lists the serial ports (the system's by default).
  QuenmarFlasher(wxWindow* parent, const wxString& title, EngineEntry engine = {},
                 std::function<std::vector<tovask::SerialPortInfo>()> ports = {});
  ~QuenmarFlasher() override;

  static std::string _get_config_file_path();
  std::vector<std::string> _get_serial_ports();

  // GUI thread.
  // A serial-port error's text replaces the console's text; it shows in the failure colour.
  void report_error(const std::string& message);
  // Adds the line that says why a job failed, on a line of its own, in the failure colour.
  void report_failure(const std::string& reason);
  void log_message(const std::string& message);
  bool job_running() const { return _job_running; }
  // The board's output is being followed in the console.
  bool monitor_running() const { return _monitor.running(); }

  // Asked before a close would stop a running job; true closes. By default the question
  // dialog, which also answers true when the job ends while it is open: the user asked to
  // quit, and nothing is left to stop.
  std::function<bool()> confirm_stop_job;
  // The question while it is open, else null.
  StopJobQuestion* stop_question() const { return _stop_question; }

  FlashConfig config;
  // The enumerated ports, and a port typed in (a locator such as rfc2217://host:4000).
  wxComboBox* choice = nullptr;
  // Under the port box: the chip, MAC and flash size of the board the last flash job reached,
  // from the job's record.
  wxStaticText* board_info = nullptr;
  wxTextCtrl* console_ctrl = nullptr;
  wxStatusBar* statusBar = nullptr;
  wxMenuBar* menuBar = nullptr;
  wxBitmapButton* reload_button = nullptr;
  wxFilePickerCtrl* file_picker = nullptr;
  std::vector<ValueRadioButton<int>*> baud_buttons;
  std::vector<ValueRadioButton<std::string>*> mode_buttons;
  std::vector<ValueRadioButton<bool>*> erase_buttons;
  // "Flash Quenmar"; while a job runs, "Stop", which asks the job to stop.
  wxButton* flash_button = nullptr;
  wxStaticBitmap* info_icon = nullptr;
  // Beside the console: follow the board's output there, after a flash job that succeeded
  // (which resets the board into its program) and at once when switched on while no job runs
  // (attached to what runs, without a reset); at the rate chosen below it.
  wxCheckBox* monitor_toggle = nullptr;
  wxChoice* monitor_rate = nullptr;
  // Under the console: how far the current stage of a job has got; empty again after a job
  // that failed or was stopped (the status bar then says which).
  wxGauge* progress_bar = nullptr;

  // Handlers, public so tests can drive them as the toolkit would.
  void on_clicked(wxCommandEvent& event);
  void on_select_port(wxCommandEvent& event);
  void on_type_port(wxCommandEvent& event);
  void on_reload(wxCommandEvent& event);
  void on_pick_file(wxFileDirPickerEvent& event);
  void on_baud_changed(wxCommandEvent& event);
  void on_mode_changed(wxCommandEvent& event);
  void on_erase_changed(wxCommandEvent& event);
  void on_info_hover(wxMouseEvent& event);
  void on_monitor_toggled(wxCommandEvent& event);
  void on_monitor_rate(wxCommandEvent& event);
  void _on_exit_app(wxCommandEvent& event);
  void _on_help_about(wxCommandEvent& event);
  // Tools > Production...: the production window (one; raised when already open).
  void _on_production(wxCommandEvent& event);
  // The production window while it is open, else null.
  ProductionWindow* production_window() const { return _production.get(); }
  // Looks for plugged or removed serial devices (every 2 s).
  void _on_port_watch();
  // A progress event of the running job: the bar and the status bar's second field.
  void _on_progress(const tovask::ProgressEvent& event);
  // A change of the running job's record: the board line under the port box.
  void _on_record(const tovask::JobResult& result);
  void _on_close(wxCloseEvent& event);

 private:
  void _build_status_bar();
  void _set_icons();
  void _build_menu_bar();
  void _init_ui();
  void _select_configured_port();
  void _fill_ports(const std::vector<std::string>& entries);
  void _update_port_tooltip();
  void _set_controls_enabled(bool enabled);
  void _on_job_finished(JobOutcome outcome);
  // The status bar's second field and the bar (0 to 1000), changed together.
  void _show_progress(const wxString& status, int permille);
  void _start_monitor(const std::string& port, bool reset);
  // Ends the monitor, if one runs, and waits for its thread.
  void _stop_monitor();
  void _on_monitor_ended(const std::string& failure);
  // Ends a line the board left open, so the window's own lines start on one of their own.
  void _end_console_line();

  wxRadioButton* add_baud_radio_button(wxWindow* panel, wxSizer* row, int rate, bool first);
  wxRadioButton* add_flash_mode_radio_button(wxWindow* panel, wxSizer* row, const std::string& mode,
                                             const wxString& label, bool first);
  wxRadioButton* add_erase_radio_button(wxWindow* panel, wxSizer* row, bool erase, const wxString& label,
                                        bool first);

  EngineEntry _engine;
  std::function<std::vector<tovask::SerialPortInfo>()> _list_ports;
  std::vector<tovask::SerialPortInfo> _port_infos;
  std::shared_ptr<GuiChannel> _channel;
  std::shared_ptr<RedirectText> _console_sink;
  wxTimer _port_watch;
  bool _job_running = false;
  // The settings file could not be used as it is: File > Exit keeps it as its name + ".bad"
  // before writing the settings, so nothing of the user's is lost.
  bool _keep_settings_file_aside = false;
  bool _filling_ports = false;  // the port box is being refilled: its text events are not the user's
  std::shared_ptr<tovask::StopSignal> _job_stop;
  std::string _job_port;      // the port box's text when the last flash job started
  std::string _monitor_port;  // the port the monitor follows
  MonitorJob _monitor;
  std::shared_ptr<BoardText> _board_text;  // the console sink of the monitor started last
  StopJobQuestion* _stop_question = nullptr;
  wxWeakRef<ProductionWindow> _production;
};

}  // namespace quenmar
