// Flash jobs from the window: with a stand-in engine for the one-job rule and the failure
// table, and the real engine against the simulated board through a pseudo-terminal.

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <condition_variable>
#include <mutex>

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/statusbr.h>
#include <wx/stattext.h>
#include <wx/choice.h>
#include <wx/checkbox.h>
#include <wx/filepicker.h>

#include "app/flashing_thread.h"
#include "app/stop_job_question.h"
#include "engine/cli/engine_main.h"
#include "engine/loader/errors.h"
#include "engine/platform/serial_port_error.h"
#include "gui_window_fixture.h"
#include "tests/e2e/board_process.h"

namespace quenmar::test {
namespace {

const std::string SUCCESS =
    "\nFirmware successfully flashed. Unplug/replug or reset device \nto switch back to normal boot mode.\n";

void press(wxButton* button) {
  wxCommandEvent event(wxEVT_BUTTON, button->GetId());
  event.SetEventObject(button);
  button->ProcessWindowEvent(event);
}

// Holds a stand-in engine inside its run until the test lets it go.
class Gate {
 public:
  void wait_open() {
    std::unique_lock lock(_mutex);
    _entered = true;
    _changed.notify_all();
    _changed.wait(lock, [this] { return _open; });
  }
  bool entered() {
    std::lock_guard lock(_mutex);
    return _entered;
  }
  void open() {
    std::lock_guard lock(_mutex);
    _open = true;
    _changed.notify_all();
  }

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
  bool _entered = false;
  bool _open = false;
};

// The figure of the console's progress line "... (n %)", or -1.
int console_percent(const std::string& text) {
  const auto open = text.rfind('(');
  if (open == std::string::npos || text.rfind('\n') > open) return -1;
  return std::atoi(text.c_str() + open + 1);
}

class FlashJob : public WindowTest {
 protected:
  // The colour of the console's text at a character position (the first character when the
  // position is npos, so a missing text fails the comparison with a clear value).
  wxColour text_colour_at(std::size_t position) const {
    wxTextAttr style;
    if (position == std::string::npos) return wxColour();
    window->console_ctrl->GetStyle(static_cast<long>(position) + 1, style);
    return style.GetTextColour();
  }
  static wxColour failure_colour() { return wxColour(0xC0, 0x00, 0x00); }
};

TEST_F(FlashJob, OneJobAtATimeWithControlsLockedUntilItEnds) {
  auto gate = std::make_shared<Gate>();
  auto calls = std::make_shared<int>(0);
  open([gate, calls](const std::vector<std::string>&, tovask::StopSignal&) {
    ++*calls;
    tovask::output::write("tovask v2.6\n");
    // As the engine does: the line before the block goes out, the event once it is acknowledged.
    tovask::output::write("\rWriting at 0x00000000... (50 %)");
    tovask::output::progress(tovask::ProgressStage::writing, 2048, 4096);
    gate->wait_open();
    tovask::output::write("\rWrote 4096 bytes\n");
  });
  choose_port("/dev/ttyUSB1");
  window->config.firmware_path = "/fw.bin";
  press(window->flash_button);
  ASSERT_TRUE(pump_until([&] { return gate->entered() && console().find("(50 %)") != std::string::npos; }));

  std::vector<wxWindow*> locked = {window->choice, window->reload_button, window->file_picker};
  for (auto* b : window->baud_buttons) locked.push_back(b);
  for (auto* b : window->mode_buttons) locked.push_back(b);
  for (auto* b : window->erase_buttons) locked.push_back(b);
  for (auto* w : locked) EXPECT_FALSE(w->IsEnabled()) << w->GetName();
  EXPECT_TRUE(window->console_ctrl->IsEnabled());
  // The flash button is the job's Stop button now.
  EXPECT_TRUE(window->flash_button->IsEnabled());
  EXPECT_EQ(window->flash_button->GetLabel(), "Stop");
  // The progress event moved the bar and names the stage.
  EXPECT_EQ(window->progress_bar->GetValue(), 500);
  EXPECT_EQ(window->statusBar->GetStatusText(1), "Writing 50 %");

  // A close while the job runs asks first; "no" keeps the window.
  stop_answer = false;
  window->Close();
  pump_for(std::chrono::milliseconds(20));
  EXPECT_EQ(stop_questions, 1);
  EXPECT_TRUE(window->IsShown());

  gate->open();
  ASSERT_TRUE(pump_until([&] { return !window->job_running(); }));
  for (auto* w : locked) EXPECT_TRUE(w->IsEnabled()) << w->GetName();
  EXPECT_EQ(window->flash_button->GetLabel(), "Flash Quenmar");
  EXPECT_EQ(*calls, 1);
  EXPECT_EQ(window->statusBar->GetStatusText(1), "Done");
  EXPECT_EQ(window->progress_bar->GetValue(), 1000);
  EXPECT_EQ(console(),
            "Command: tovask --port /dev/ttyUSB1 --baud 115200 --after no_reset write_flash --flash_mode dio 0x00000 "
            "/fw.bin\n\ntovask v2.6\nWrote 4096 bytes\n" + SUCCESS);
}

TEST_F(FlashJob, EndingsAsTheUserSeesThem) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    std::string console_after;  // what was printed is kept when this begins with "+"
  };
  const Case cases[] = {
      {"serial port error", [] { throw tovask::SerialPortError("Could not open /dev/ttyUSB1: No such device"); },
       "Could not open /dev/ttyUSB1: No such device"},
      {"fatal error", [] { throw tovask::FatalError("Failed to connect to ESP8266: Timed out"); },
       "+\nA fatal error occurred: Failed to connect to ESP8266: Timed out\n"},
      {"other error", [] { throw std::runtime_error("cannot read /fw.bin"); },
       "+\nA fatal error occurred: cannot read /fw.bin\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open([&c](const std::vector<std::string>&, tovask::StopSignal&) {
      tovask::output::write("tovask v2.6\nConnecting...");
      tovask::output::progress(tovask::ProgressStage::writing, 1024, 4096);
      c.fail();
    });
    choose_port("/dev/ttyUSB1");
    window->config.firmware_path = "/fw.bin";
    press(window->flash_button);
    ASSERT_TRUE(pump_until([&] { return !window->job_running(); }));
    pump_for(std::chrono::milliseconds(20));
    std::string kept =
        "Command: tovask --port /dev/ttyUSB1 --baud 115200 --after no_reset write_flash --flash_mode dio 0x00000 "
        "/fw.bin\n\ntovask v2.6\nConnecting...";
    const bool keeps = c.console_after.starts_with("+");
    EXPECT_EQ(console(), keeps ? kept + c.console_after.substr(1) : c.console_after);
    // The reason stands out from the engine's output.
    std::string reason = keeps ? c.console_after.substr(2) : c.console_after;
    EXPECT_EQ(text_colour_at(console().rfind(reason)), failure_colour());
    if (keeps) {
      EXPECT_EQ(text_colour_at(0), *wxBLUE) << "the command echo keeps the console's colour";
    }
    EXPECT_TRUE(window->flash_button->IsEnabled());
    EXPECT_EQ(window->statusBar->GetStatusText(1), "Failed");
    EXPECT_EQ(window->progress_bar->GetValue(), 0) << "no bar left part-way";
    window->Destroy();
    window = nullptr;
    pump_for(std::chrono::milliseconds(20));
  }
}

// The console's progress line, the bar and the status bar show one figure: the line the engine
// prints before a block shows once the block's event has come. A job that fails between the
// two still gets its line, before the reason.
TEST_F(FlashJob, ProgressLineBarAndStatusBarShowOneFigure) {
  auto first = std::make_shared<Gate>();
  auto second = std::make_shared<Gate>();
  open([first, second](const std::vector<std::string>&, tovask::StopSignal&) {
    tovask::output::write("tovask v2.6\n");
    tovask::output::progress(tovask::ProgressStage::writing, 0, 4096);
    tovask::output::write("\rWriting at 0x00000000... (25 %)");
    tovask::output::progress(tovask::ProgressStage::writing, 1024, 4096);
    tovask::output::write("\rWriting at 0x00000400... (50 %)");
    first->wait_open();  // the second block in flight
    tovask::output::progress(tovask::ProgressStage::writing, 2048, 4096);
    tovask::output::write("\rWriting at 0x00000800... (75 %)");
    second->wait_open();  // the third block in flight
    throw tovask::FatalError("Timed out waiting for packet header");
  });
  choose_port("/dev/ttyUSB1");
  window->config.firmware_path = "/fw.bin";
  press(window->flash_button);
  // Each figure as the window holds it and as the screen shows the bar: the toolkit once
  // kept drawing the bar's previous value.
  ASSERT_TRUE(pump_until([&] { return first->entered() && window->progress_bar->GetValue() == 250; }));
  pump_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(console().ends_with("\ntovask v2.6\nWriting at 0x00000000... (25 %)")) << console();
  EXPECT_EQ(window->statusBar->GetStatusText(1), "Writing 25 %");
  EXPECT_NEAR(drawn_fill(window->progress_bar, "progress-bar-25"), 0.25, 0.03);

  first->open();
  ASSERT_TRUE(pump_until([&] { return second->entered() && window->progress_bar->GetValue() == 500; }));
  pump_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(console().ends_with("\ntovask v2.6\nWriting at 0x00000400... (50 %)")) << console();
  EXPECT_EQ(window->statusBar->GetStatusText(1), "Writing 50 %");
  EXPECT_NEAR(drawn_fill(window->progress_bar, "progress-bar-50"), 0.5, 0.03);

  // A failure between a line and its event: the line still shows, before the reason.
  second->open();
  ASSERT_TRUE(pump_until([&] { return !window->job_running(); }));
  EXPECT_TRUE(console().ends_with("\ntovask v2.6\nWriting at 0x00000800... (75 %)\n"
                                  "A fatal error occurred: Timed out waiting for packet header\n"))
      << console();
  EXPECT_EQ(window->progress_bar->GetValue(), 0);
  EXPECT_EQ(window->statusBar->GetStatusText(1), "Failed");
  EXPECT_NEAR(drawn_fill(window->progress_bar, "progress-bar-failed"), 0.0, 0.03);
}

// Closing while a job runs asks, with buttons that say what they do. The question does not
// outlive the job: when the job ends while it is open, it goes away and the window closes, as
// the user asked. "Keep flashing" keeps both; "Stop and quit" stops the job and closes.
TEST_F(FlashJob, TheCloseQuestionNamesItsChoicesAndEndsWithTheJob) {
  enum class Then { job_ends, keep_flashing, stop_and_quit };
  struct Case {
    const char* name;
    Then then;
    bool window_closes;
  };
  const Case cases[] = {
      {"job ends", Then::job_ends, true},
      {"keep flashing", Then::keep_flashing, false},
      {"stop and quit", Then::stop_and_quit, true},
  };
  real_stop_question = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto gate = std::make_shared<Gate>();
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    open([gate, stopped](const std::vector<std::string>&, tovask::StopSignal& stop) {
      tovask::output::write("tovask v2.6\nWriting...");
      // The gate, or a stop request, lets the job end.
      auto waiter = stop.on_stop([gate, stopped] {
        *stopped = true;
        gate->open();
      });
      gate->wait_open();
    });
    bool destroyed = false;
    window->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& event) {
      if (event.GetEventObject() == window) destroyed = true;
      event.Skip();
    });
    choose_port("/dev/ttyUSB1");
    window->config.firmware_path = "/fw.bin";
    press(window->flash_button);
    ASSERT_TRUE(pump_until([&] { return gate->entered(); }));

    // Runs inside the question's own event loop, once it shows.
    std::string stop_label, keep_label;
    bool asked = false;
    wxTheApp->CallAfter([&] {
      if (!pump_until([&] { return window->stop_question() && window->stop_question()->IsShown(); },
                      std::chrono::seconds(5)))
        return;
      StopJobQuestion* question = window->stop_question();
      asked = true;
      stop_label = question->stop_button->GetLabel().ToStdString();
      keep_label = question->keep_button->GetLabel().ToStdString();
      if (c.then == Then::job_ends) {
        screenshot(question, "close-question");
        gate->open();  // the window hears of the job's end through the question's event loop
        return;
      }
      wxButton* answer = c.then == Then::keep_flashing ? question->keep_button : question->stop_button;
      wxCommandEvent click(wxEVT_BUTTON, answer->GetId());
      click.SetEventObject(answer);
      answer->ProcessWindowEvent(click);
    });
    window->Close();

    EXPECT_TRUE(asked);
    EXPECT_EQ(stop_label, "Stop and quit");
    EXPECT_EQ(keep_label, "Keep flashing");
    EXPECT_EQ(window->stop_question(), nullptr);
    if (c.window_closes) {
      ASSERT_TRUE(pump_until([&] { return destroyed; }, std::chrono::seconds(10)));
      window = nullptr;
      EXPECT_EQ(*stopped, c.then == Then::stop_and_quit);
      // The stopped job ends by itself; its window is gone.
      ASSERT_TRUE(FlashingThread::wait_until_none_running(10));
    } else {
      pump_for(std::chrono::milliseconds(50));
      EXPECT_TRUE(window->IsShown());
      EXPECT_TRUE(window->job_running());
      EXPECT_FALSE(*stopped);
      gate->open();
      ASSERT_TRUE(pump_until([&] { return !window->job_running(); }));
      EXPECT_EQ(window->statusBar->GetStatusText(1), "Done");
      window->Destroy();
      window = nullptr;
    }
    pump_for(std::chrono::milliseconds(20));
  }
}

// The real engine's failures before it reaches a board: the reason shows in the console, as the
// engine words it, and the job ends.
TEST_F(FlashJob, RealEngineFailuresSayWhyInTheConsole) {
  ScratchDir work;
  write_text(work.file("app.bin"), std::string(4096, '\x42'));
  write_text(work.file("it's.bin"), std::string(4096, '\x42'));
  struct Case {
    std::string name;
    std::string port;       // entry chosen, or text typed into the box
    std::string picked;     // as the file picker reports it
    std::string reason;     // the console's last line
    bool replaces_console;  // a serial-port error's text is the console's whole text
  };
  const std::string usage = "tovask write_flash: error: argument <address> <filename>: ";
  const Case cases[] = {
      {"missing file", "/dev/ttyUSB1", work.file("missing.bin"),
       usage + "No such file or directory: '" + work.file("missing.bin") + "'", false},
      {"directory", "/dev/ttyUSB1", work.path().string(), usage + "Is a directory: '" + work.path().string() + "'",
       false},
      // The single quote is taken out of the chosen path: no file has that name.
      {"quote removed", "/dev/ttyUSB1", work.file("it's.bin"),
       usage + "No such file or directory: '" + work.file("its.bin") + "'", false},
      {"missing port", "/dev/quenmar-no-such-port", work.file("app.bin"),
       "Could not open port /dev/quenmar-no-such-port: No such file or directory", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_with_engine();
    if (window->choice->FindString(wxString::FromUTF8(c.port), true) != wxNOT_FOUND)
      choose_port(c.port);
    else
      window->choice->SetValue(wxString::FromUTF8(c.port));  // typed, with its text event
    choose_file(c.picked);
    press(window->flash_button);
    ASSERT_TRUE(pump_until([&] { return !window->job_running(); }, std::chrono::seconds(60)));
    pump_for(std::chrono::milliseconds(50));
    std::string text = console();
    if (c.replaces_console) {
      EXPECT_EQ(text, c.reason);
    } else {
      EXPECT_TRUE(text.starts_with("Command: tovask --port " + c.port)) << text;
      EXPECT_TRUE(text.ends_with("\n\n" + c.reason + "\n")) << text;
    }
    EXPECT_EQ(text_colour_at(text.rfind(c.reason)), failure_colour());
    EXPECT_EQ(window->statusBar->GetStatusText(1), "Failed");
    if (c.name == "missing file") screenshot(window, "main-window-failure-reason");
    window->Destroy();
    window = nullptr;
    pump_for(std::chrono::milliseconds(20));
  }
}

// The real job: the auto-select entry with TOVASK_PORT naming the simulated board's
// pseudo-terminal, a chosen firmware file, one press; the board's flash then holds the file.
TEST_F(FlashJob, RealEngineWritesTheSimulatedBoardsFlash) {
  ScratchDir work;
  std::string flash = work.file("flash.bin");
  std::string firmware = work.file("my firmware.bin");
  const std::string data = incompressible_firmware(256 * 1024);
  write_text(firmware, data);

  tovask::test::BoardProcess board({"--chip", "esp8266", "--flash", flash});
  ASSERT_FALSE(board.port().empty()) << "the simulated board did not start";
  ::setenv("TOVASK_PORT", board.port().c_str(), 1);

  open_with_engine();

  window->choice->SetSelection(0);
  wxCommandEvent pick(wxEVT_CHOICE, window->choice->GetId());
  pick.SetEventObject(window->choice);
  pick.SetString(window->choice->GetString(0));
  window->choice->ProcessWindowEvent(pick);
  window->file_picker->SetPath(firmware);
  wxFileDirPickerEvent file(wxEVT_FILEPICKER_CHANGED, window->file_picker, window->file_picker->GetId(), firmware);
  window->file_picker->ProcessWindowEvent(file);
  press(window->flash_button);

  // A picture of the window in the middle of the job.
  if (pump_until([&] { return console().find("Writing at") != std::string::npos || !window->job_running(); },
                 std::chrono::seconds(120)))
    screenshot(window, "main-window-flashing");
  ASSERT_TRUE(pump_until([&] { return !window->job_running(); }, std::chrono::seconds(240))) << console();
  pump_for(std::chrono::milliseconds(50));
  ::unsetenv("TOVASK_PORT");

  std::string text = console();
  EXPECT_TRUE(text.starts_with("Command: tovask --baud 115200 --after no_reset write_flash --flash_mode dio 0x00000 " +
                               firmware + "\n\n"))
      << text;
  EXPECT_TRUE(text.ends_with(SUCCESS)) << text;
  EXPECT_EQ(text.find("Writing at"), std::string::npos) << "progress lines are replaced in place";
  EXPECT_EQ(board.stop(), 0);
  EXPECT_EQ(read_text(flash).substr(0, data.size()), data);
}

// Under the port box, the board the job reached: its chip, MAC and flash size, from the job's
// record as the engine fills it in; a new job starts from "not read yet", and a job that
// reaches no board leaves it there.
TEST_F(FlashJob, ShowsTheChipMacAndFlashSizeOfTheBoardReached) {
  ScratchDir work;
  const std::string firmware = work.file("app.bin");
  write_text(firmware, incompressible_firmware(16 * 1024));
  tovask::test::BoardProcess board({"--chip", "esp32", "--host-stub", "--flash-size", "8MB"});
  ASSERT_FALSE(board.port().empty()) << "the simulated board did not start";
  ports = {{board.port(), "simulated board", "n/a"}};
  open_with_engine();
  const wxString before = window->board_info->GetLabel();
  EXPECT_TRUE(before.StartsWith("No board read yet")) << before;
  choose_port(board.port());
  choose_file(firmware);
  press(window->flash_button);
  ASSERT_TRUE(pump_until([&] { return !window->job_running(); }, std::chrono::seconds(120))) << console();
  pump_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(console().ends_with(SUCCESS)) << console();
  EXPECT_EQ(window->board_info->GetLabel(), "ESP32D0WDQ6 (revision 1), MAC 24:0a:c4:a1:b2:c3, 8 MB flash");
  screenshot(window, "main-window-board-info");

  EXPECT_EQ(board.stop(), 0);
  press(window->flash_button);
  ASSERT_TRUE(pump_until([&] { return !window->job_running(); }, std::chrono::seconds(120))) << console();
  EXPECT_EQ(window->board_info->GetLabel(), before) << "the board is gone: nothing read this time";
}

// Stop in the middle of a write, against a paced board so the write takes long enough. Until
// then the console's line, the bar and the status bar read the same figure; after it the
// engine's lines name the range now partly written, the window adds that the job stopped, and
// the bar and the status bar show the stop.
TEST_F(FlashJob, StopInTheMiddleOfAWrite) {
  ScratchDir work;
  const std::string firmware = work.file("app.bin");
  write_text(firmware, incompressible_firmware(256 * 1024));
  tovask::test::BoardProcess board({"--chip", "esp8266", "--flash", work.file("flash.bin"), "--pace"});
  ASSERT_FALSE(board.port().empty()) << "the simulated board did not start";
  ports = {{board.port(), "simulated board", "n/a"}};
  open_with_engine();
  choose_port(board.port());
  choose_file(firmware);
  press(window->flash_button);
  EXPECT_EQ(window->flash_button->GetLabel(), "Stop");

  auto writing = [&] { return window->statusBar->GetStatusText(1).StartsWith("Writing "); };
  ASSERT_TRUE(pump_until([&] { return (writing() && window->progress_bar->GetValue() >= 150) || !window->job_running(); },
                         std::chrono::seconds(120)));
  ASSERT_TRUE(window->job_running()) << console();
  // One block of 16 KiB is about 6 % of this file.
  const int line = console_percent(console());
  const std::string status = window->statusBar->GetStatusText(1).ToStdString();
  ASSERT_TRUE(status.starts_with("Writing ")) << status;
  const int shown = std::atoi(status.c_str() + 8);
  EXPECT_LE(std::abs(line - shown), 6) << console();
  EXPECT_LE(std::abs(window->progress_bar->GetValue() / 10 - shown), 6);

  press(window->flash_button);
  EXPECT_EQ(window->flash_button->GetLabel(), "Stopping...");
  ASSERT_TRUE(pump_until([&] { return !window->job_running(); }, std::chrono::seconds(30))) << console();
  pump_for(std::chrono::milliseconds(50));
  screenshot(window, "main-window-stopped");

  const std::string text = console();
  EXPECT_NE(text.find(" %)\nWARNING: Stopped while writing: the flash from 0x00000000 to 0x00040000 is now partly "
                      "written.\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with(" written.\nA fatal error occurred: Stopped at the user's request.\n")) << text;
  EXPECT_EQ(text_colour_at(text.rfind("A fatal error occurred")), failure_colour());
  EXPECT_EQ(window->statusBar->GetStatusText(1), "Stopped");
  EXPECT_EQ(window->progress_bar->GetValue(), 0);
  EXPECT_EQ(window->flash_button->GetLabel(), "Flash Quenmar");
  EXPECT_TRUE(window->flash_button->IsEnabled());
  EXPECT_EQ(board.stop(), 0);
}

void toggle_monitor(QuenmarFlasher* window, bool on) {
  window->monitor_toggle->SetValue(on);
  wxCommandEvent toggle(wxEVT_CHECKBOX, window->monitor_toggle->GetId());
  toggle.SetEventObject(window->monitor_toggle);
  toggle.SetInt(on ? 1 : 0);
  window->monitor_toggle->ProcessWindowEvent(toggle);
}

// The Monitor's rules with a stand-in engine. Switched on while a flash job runs, it starts
// only once the job has succeeded, resetting the board into the program just written; a
// monitor that fails says why in the failure colour and switches the toggle off.
TEST_F(FlashJob, TheMonitorStartsAfterAFlashThatSucceededAndSaysWhyItFailed) {
  struct Case {
    const char* name;
    bool flash_fails;
    bool monitor_fails;
  };
  const Case cases[] = {{"flashed", false, false}, {"flash failed", true, false}, {"monitor failed", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto gate = std::make_shared<Gate>();
    auto monitors = std::make_shared<std::vector<std::vector<std::string>>>();
    open([&c, gate, monitors](const std::vector<std::string>& argv, tovask::StopSignal& stop) {
      if (std::find(argv.begin(), argv.end(), "monitor") == argv.end()) {
        gate->wait_open();
        if (c.flash_fails) throw tovask::FatalError("Failed to connect to ESP8266: Timed out");
        return;
      }
      monitors->push_back(argv);
      if (c.monitor_fails) throw tovask::SerialPortError("Could not open port /dev/ttyUSB1: Device or resource busy");
      tovask::output::write("Hello from the board\r\n");
      stop.wait_for(20);
    });
    choose_port("/dev/ttyUSB1");
    window->config.firmware_path = "/fw.bin";
    press(window->flash_button);
    toggle_monitor(window, true);
    EXPECT_FALSE(window->monitor_running()) << "the flash job holds the port";
    gate->open();
    ASSERT_TRUE(pump_until([&] { return !window->job_running(); }));
    pump_for(std::chrono::milliseconds(100));
    if (c.flash_fails) {
      EXPECT_TRUE(monitors->empty());
      EXPECT_FALSE(window->monitor_running());
      EXPECT_TRUE(window->monitor_toggle->GetValue()) << "it waits for the next flash";
    } else {
      ASSERT_EQ(monitors->size(), 1u);
      EXPECT_EQ(monitors->front(), (std::vector<std::string>{"--port", "/dev/ttyUSB1", "--after", "hard_reset",
                                                             "monitor", "--monitor-baud", "115200", "--no-input"}));
      const std::string header = SUCCESS + "--- Monitor on /dev/ttyUSB1 at 115200 baud, board reset ---\n";
      if (c.monitor_fails) {
        const std::string reason = "A fatal error occurred: Could not open port /dev/ttyUSB1: Device or resource busy";
        EXPECT_TRUE(console().ends_with(header + reason + "\n")) << console();
        EXPECT_EQ(text_colour_at(console().rfind(reason)), failure_colour());
        EXPECT_FALSE(window->monitor_toggle->GetValue());
        EXPECT_FALSE(window->monitor_running());
      } else {
        EXPECT_TRUE(console().ends_with(header + "Hello from the board\n")) << console();
        EXPECT_TRUE(window->monitor_running());
        toggle_monitor(window, false);
        EXPECT_FALSE(window->monitor_running());
      }
    }
    window->Destroy();
    window = nullptr;
    pump_for(std::chrono::milliseconds(20));
  }
}

// What the board prints after flashing: with the Monitor on, a flash ends the monitor that
// followed the board, writes the sample program, and the monitor's reset boots it (a board
// with --boot starts the image in its flash when a host opens the port): the program's
// greeting shows in the console, at the ESP8266's 74880 baud. Switching the toggle off ends
// the monitor and its thread.
TEST_F(FlashJob, TheMonitorShowsTheFlashedProgramsGreeting) {
  if (std::string(TOVASK_SAMPLE_APP_DIR).empty()) GTEST_SKIP() << "the lx106 cross compiler is not installed";
  ScratchDir work;
  // The sample program as a firmware image for address 0.
  tovask::main(std::vector<std::string>{"--chip", "esp8266", "elf2image", "-o", work.file("app-"),
                                        std::string(TOVASK_SAMPLE_APP_DIR) + "/sample-app-esp8266.elf"});
  const std::string image = work.file("app-0x00000.bin");
  ASSERT_TRUE(std::filesystem::exists(image));
  tovask::test::BoardProcess board({"--chip", "esp8266", "--flash", work.file("flash.bin"), "--boot"});
  ASSERT_FALSE(board.port().empty()) << "the simulated board did not start";
  ports = {{board.port(), "simulated board", "n/a"}};
  open_with_engine();
  choose_port(board.port());
  choose_file(image);
  window->monitor_rate->SetSelection(1);
  ASSERT_EQ(window->monitor_rate->GetStringSelection(), "74880");

  // On demand: the monitor starts at once.
  toggle_monitor(window, true);
  EXPECT_TRUE(window->monitor_running());
  EXPECT_NE(console().find("--- Monitor on " + board.port() + " at 74880 baud, attached without reset ---\n"),
            std::string::npos)
      << console();

  // The flash job ends it first, and starts it again once the image is written.
  press(window->flash_button);
  EXPECT_FALSE(window->monitor_running());
  ASSERT_TRUE(pump_until([&] { return !window->job_running(); }, std::chrono::seconds(120))) << console();
  EXPECT_EQ(window->statusBar->GetStatusText(1), "Done") << console();
  EXPECT_TRUE(window->monitor_running());
  ASSERT_TRUE(pump_until([&] { return console().find("Hello from the ESP8266") != std::string::npos; },
                         std::chrono::seconds(30)))
      << console();
  const std::string text = console();
  EXPECT_NE(text.find(SUCCESS + "--- Monitor on " + board.port() + " at 74880 baud, board reset ---\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find('\r'), std::string::npos) << "the board's line ends show as plain newlines";
  screenshot(window, "main-window-monitor");

  toggle_monitor(window, false);
  EXPECT_FALSE(window->monitor_running());
  pump_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(console().ends_with("\n--- Monitor stopped ---\n")) << console();
  EXPECT_EQ(board.stop(), 0);
}

}  // namespace
}  // namespace quenmar::test
