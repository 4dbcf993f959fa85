#pragma once
// A main window built in a scratch configuration directory, with a stand-in port list and
// (unless a test gives one) a stand-in engine; destroyed at the end of the test.

#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/bmpbuttn.h>
#include <wx/combobox.h>
#include <wx/filepicker.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>

#include "app/html_popup.h"
#include "app/main_window.h"
#include "app_test_support.h"
#include "engine/common/output_sink.h"
#include "gui_test_support.h"

namespace quenmar::test {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", config_dir.file("config").c_str(), 1);
    ::setenv("QUENMAR_LUMBREL_DATA_DIR", QUENMAR_DATA_DIR, 1);
  }
  void TearDown() override {
    if (window) {
      window->Destroy();
      pump_for(std::chrono::milliseconds(50));
    }
    tovask::output::install(nullptr);
  }

  std::string settings_path() const { return config_dir.file("config/quenmar-lumbrel.json"); }

  QuenmarFlasher* open(EngineEntry engine = {}) {
    if (!engine)
      engine = [this](const std::vector<std::string>& argv, tovask::StopSignal&) { engine_calls.push_back(argv); };
    window = new QuenmarFlasher(nullptr, "Quenmar Lumbrel", engine, [this] { return ports; });
    if (!real_stop_question) {
      window->confirm_stop_job = [this] {
        ++stop_questions;
        return stop_answer;
      };
    }
    pump_until([this] { return console().find("turn off Bluetooth\n") != std::string::npos; });
    wait_until_laid_out();
    return window;
  }

  // The window with the engine's own entry point.
  QuenmarFlasher* open_with_engine() {
    window = new QuenmarFlasher(nullptr, "Quenmar Lumbrel", {}, [this] { return ports; });
    pump_until([this] { return console().find("turn off Bluetooth\n") != std::string::npos; });
    wait_until_laid_out();
    return window;
  }

  // Under a window manager the window is mapped and sized a little after it is shown.
  void wait_until_laid_out() {
    pump_until([this] { return window->IsShownOnScreen() && window->reload_button->GetSize().GetWidth() > 0; },
               std::chrono::seconds(5));
  }

  std::string console() const { return window->console_ctrl->GetValue().ToStdString(wxConvUTF8); }

  // Picks an entry of the port box as a user would.
  void choose_port(const std::string& entry) {
    const int index = window->choice->FindString(wxString::FromUTF8(entry), true);
    ASSERT_NE(index, wxNOT_FOUND) << entry;
    window->choice->SetSelection(index);
    wxCommandEvent pick(wxEVT_COMBOBOX, window->choice->GetId());
    pick.SetEventObject(window->choice);
    pick.SetInt(index);
    pick.SetString(window->choice->GetString(static_cast<unsigned>(index)));
    window->choice->ProcessWindowEvent(pick);
  }

  // Chooses a firmware file as the file picker reports it.
  void choose_file(const std::string& path) {
    window->file_picker->SetPath(wxString::FromUTF8(path));
    wxFileDirPickerEvent file(wxEVT_FILEPICKER_CHANGED, window->file_picker, window->file_picker->GetId(),
                              wxString::FromUTF8(path));
    window->file_picker->ProcessWindowEvent(file);
  }

  // Moves the pointer over the flash-mode info icon, as a user would; the popup it opens, or
  // null.
  HtmlPopupTransientWindow* show_help_popup() {
    wxMouseEvent motion(wxEVT_MOTION);
    motion.SetEventObject(window->info_icon);
    window->info_icon->ProcessWindowEvent(motion);
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* p = dynamic_cast<HtmlPopupTransientWindow*>(w)) return p;
    for (wxWindow* child : window->GetChildren())
      if (auto* p = dynamic_cast<HtmlPopupTransientWindow*>(child)) return p;
    return nullptr;
  }

  ScratchDir config_dir;
  std::vector<tovask::SerialPortInfo> ports{{"/dev/ttyUSB1", "CP2102 USB to UART", "USB VID:PID=10C4:EA60 SER=01"},
                                            {"/dev/ttyACM0", "n/a", "n/a"}};
  std::vector<std::vector<std::string>> engine_calls;
  int stop_questions = 0;
  bool stop_answer = false;
  bool real_stop_question = false;  // the window's own question dialog, not the stand-in answer
  QuenmarFlasher* window = nullptr;
};

}  // namespace quenmar::test
