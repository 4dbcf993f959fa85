// The main window: its controls and their order, the start from the settings file, the
// handlers, the port list's refresh, and what closing saves.

#include <sys/stat.h>

#include <wx/bmpbuttn.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/filepicker.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/timer.h>

#include "gui_window_fixture.h"

namespace quenmar::test {
namespace {

// The auto-select entry's full text. The settings store exactly this text, and a later test
// expects it back word for word in the saved JSON.
const std::string AUTO = "Auto-select (first port with Espressif device)";
// The console's contents once the window has started. The fixture's open() waits for the last of
// these lines, so any settings warnings can only follow them.
const std::string START_LINES =
    "Connect your device\n\nIf you chose the serial port auto-select feature you might need to \nturn off Bluetooth\n";

// Turns each child into a short tag so that the order check reads as text. wxBitmapButton is a
// wxButton, so it must be tested before the wxButton case to come out as "reload". Radio buttons
// are told apart by their window name (such as "baud-9600") rather than their label.
std::string kind(wxWindow* w) {
  if (dynamic_cast<wxCheckBox*>(w)) return "toggle:" + std::string(w->GetLabel().utf8_str());
  if (dynamic_cast<wxChoice*>(w)) return "choice";
  if (dynamic_cast<wxBitmapButton*>(w)) return "reload";
  if (dynamic_cast<wxFilePickerCtrl*>(w)) return "file";
  if (dynamic_cast<wxRadioButton*>(w)) return std::string(w->GetName().utf8_str());
  if (dynamic_cast<wxButton*>(w)) return "button:" + std::string(w->GetLabel().utf8_str());
  if (dynamic_cast<wxTextCtrl*>(w)) return "console";
  if (dynamic_cast<wxStaticText*>(w)) return "label:" + std::string(w->GetLabel().utf8_str());
  if (dynamic_cast<wxStaticBitmap*>(w)) return "info";
  if (dynamic_cast<wxGauge*>(w)) return "gauge";
  return "other";
}

using WindowLayout = WindowTest;

// The panel lists its children in creation order, and wx also walks that order for Tab, so the
// expected list below fixes both at once.
TEST_F(WindowLayout, ControlsInCreationAndTabOrder) {
  open();
  wxWindow* panel = window->choice->GetParent();
  std::vector<std::string> order;
  for (wxWindow* child : panel->GetChildren()) order.push_back(kind(child));
  const std::vector<std::string> expected = {
      "choice", "reload", "file", "baud-9600", "baud-57600", "baud-74880", "baud-115200", "baud-230400",
      "baud-460800", "baud-921600", "mode-qio", "mode-dio", "mode-dout", "erase-False", "erase-True",
      "button:Flash Quenmar", "console", "toggle:Monitor", "choice", "label:Serial port", "label:Quenmar firmware", "label:Baud rate",
      "label:Flash mode", "info", "label:Erase flash", "label:Console", "gauge",
      "label:No board read yet: flashing shows its chip, MAC and flash size here.", "label:", "label:"};
  // The port box appears as "choice", and the expected list holds a second "choice" after the
  // Monitor toggle. The last two entries are labels with empty text.
  EXPECT_EQ(order, expected);

  // Labels and carried values of the radio groups.
  std::vector<std::string> labels;
  // Each radio button carries its own value: an int for the baud rate, a string for the flash mode
  // and a bool for erase. Pairing label with value catches a button whose label and value
  // disagree.
  for (auto* b : window->baud_buttons) labels.push_back(std::string(b->GetLabel().utf8_str()) + "=" + std::to_string(b->value));
  for (auto* b : window->mode_buttons) labels.push_back(std::string(b->GetLabel().utf8_str()) + "=" + b->value);
  for (auto* b : window->erase_buttons) labels.push_back(std::string(b->GetLabel().utf8_str()) + (b->value ? "=1" : "=0"));
  EXPECT_EQ(labels, (std::vector<std::string>{"9600=9600", "57600=57600", "74880=74880", "115200=115200",
                                              "230400=230400", "460800=460800", "921600=921600",
                                              "Quad I/O (QIO)=qio", "Dual I/O (DIO)=dio", "Dual Output (DOUT)=dout",
                                              "no=0", "yes, wipes all data=1"}));

  EXPECT_EQ(window->GetTitle(), "Quenmar Lumbrel");
  // Field 0 holds the welcome text. Field 1 starts empty; a later test shows "Not started" there
  // after a refused flash.
  EXPECT_EQ(window->statusBar->GetFieldsCount(), 2);
  EXPECT_EQ(window->statusBar->GetStatusText(0), "Welcome to Quenmar Lumbrel 4.0");
  EXPECT_EQ(window->statusBar->GetStatusText(1), "");
  EXPECT_EQ(window->reload_button->GetSize(), wxSize(31, 31));
  EXPECT_EQ(window->reload_button->GetToolTipText(), "Reload serial device list");
  // The window carries a single icon, 256 by 256 pixels.
  ASSERT_EQ(window->GetIcons().GetIconCount(), 1u);
  EXPECT_EQ(window->GetIcons().GetIconByIndex(0).GetSize(), wxSize(256, 256));

  ASSERT_EQ(window->menuBar->GetMenuCount(), 3u);
  EXPECT_EQ(window->menuBar->GetMenuLabel(0), "&File");
  EXPECT_EQ(window->menuBar->GetMenuLabel(1), "&Tools");
  EXPECT_EQ(window->menuBar->GetMenuLabel(2), "&Help");
  wxMenu* tools = window->menuBar->GetMenu(1);
  ASSERT_EQ(tools->GetMenuItemCount(), 1u);
  // The accelerator follows the label after a tab, as wx menu labels expect.
  EXPECT_EQ(tools->FindItemByPosition(0)->GetItemLabel(), "&Production...\tCtrl-P");
  wxMenuItem* exit_item = window->menuBar->FindItem(wxID_EXIT);
  ASSERT_NE(exit_item, nullptr);
  EXPECT_EQ(exit_item->GetItemLabel(), "E&xit\tCtrl-Q");
  EXPECT_EQ(exit_item->GetHelp(), "Exit Quenmar Lumbrel");
  EXPECT_TRUE(exit_item->GetBitmap().IsOk());
  wxMenuItem* about_item = window->menuBar->FindItem(wxID_ABOUT);
  ASSERT_NE(about_item, nullptr);
  EXPECT_EQ(about_item->GetItemLabel(), "&About Quenmar Lumbrel");
  EXPECT_EQ(about_item->GetHelp(), "About");

  // The console: monospaced 13-pixel font, blue on white, read-only.
  EXPECT_EQ(window->console_ctrl->GetFont().GetFamily(), wxFONTFAMILY_TELETYPE);
  EXPECT_EQ(window->console_ctrl->GetFont().GetPixelSize().GetHeight(), 13);
  EXPECT_EQ(window->console_ctrl->GetBackgroundColour(), *wxWHITE);
  EXPECT_EQ(window->console_ctrl->GetForegroundColour(), *wxBLUE);
  EXPECT_FALSE(window->console_ctrl->IsEditable());
  // With no settings file, nothing follows the start lines.
  EXPECT_EQ(console(), START_LINES);
}

// One row of the start test. The index fields are positions within the window's widgets: port
// entries are 0 for auto-select, 1 for /dev/ttyACM0 and 2 for /dev/ttyUSB1. Baud index 3 is
// 115200, mode index 1 is dio, and erase index 0 is no and 1 is yes.
struct StartCase {
  const char* name;
  const char* file;  // nullptr: no settings file
  int port_index;    // -1: no selection
  int baud_index;    // -1: none selected
  int mode_index;
  int erase_index;
  std::string extra_console;  // after the start lines; {path} stands for the settings file's path
  // Rows that leave these out expect the defaults of 115200 and dio in the settings after the
  // start.
  int baud = 115200;  // the settings' values after the start
  std::string mode = "dio";
};

class WindowStart : public WindowTest, public ::testing::WithParamInterface<StartCase> {};

// Returns the position of the first checked button in a radio group, or -1 if none is checked. The
// auto parameter lets it take any of the three button vectors.
int selected(const auto& buttons) {
  for (std::size_t i = 0; i < buttons.size(); ++i)
    if (buttons[i]->GetValue()) return static_cast<int>(i);
  return -1;
}

TEST_P(WindowStart, FromTheSettingsFile) {
  const StartCase& c = GetParam();
  // The fixture points XDG_CONFIG_HOME at config_dir/config, which exists only when a row writes a
  // file there.
  if (c.file) {
    std::filesystem::create_directories(config_dir.file("config"));
    write_text(settings_path(), c.file);
  }
  open();
  EXPECT_EQ(window->choice->GetSelection(), c.port_index);
  EXPECT_EQ(selected(window->baud_buttons), c.baud_index);
  EXPECT_EQ(selected(window->mode_buttons), c.mode_index);
  EXPECT_EQ(selected(window->erase_buttons), c.erase_index);
  // No row's start sets a firmware path; the files written here have no member for one.
  EXPECT_FALSE(window->config.firmware_path);
  EXPECT_EQ(window->config.baud, c.baud);
  EXPECT_EQ(window->config.mode, c.mode);
  std::string extra = c.extra_console;
  // Replaces every "{path}" (6 characters) with the settings path. The search restarts from the
  // front, and this ends because the path itself contains no "{path}".
  for (auto at = extra.find("{path}"); at != std::string::npos; at = extra.find("{path}"))
    extra.replace(at, 6, settings_path());
  // The warnings may land after open() returns, since open() waits only for the Bluetooth line, so
  // the check keeps pumping events until the console matches.
  EXPECT_TRUE(pump_until([&] { return console() == START_LINES + extra; })) << console();
  // Entries: the auto-select entry, then the devices sorted.
  ASSERT_EQ(window->choice->GetCount(), 3u);
  EXPECT_EQ(window->choice->GetString(0), AUTO);
  EXPECT_EQ(window->choice->GetString(1), "/dev/ttyACM0");
  EXPECT_EQ(window->choice->GetString(2), "/dev/ttyUSB1");
}

// Example: "port_null" has baud 921600, which is button 6; mode qio, which is 0; erase true, which
// is 1; and no port selected. The naming lambda turns each row's name into the test name, so names
// must be letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowStart,
    ::testing::Values(
        StartCase{"no_file", nullptr, -1, 3, 1, 0, ""},
        StartCase{"port_null", R"({"port": null, "baud": 921600, "mode": "qio", "erase": true})", -1, 6, 0, 1, "", 921600, "qio"},
        StartCase{"auto_select",
                  R"j({"port": "Auto-select (first port with Espressif device)", "baud": 9600, "mode": "dout", "erase": false})j",
                  0, 0, 2, 0, "", 9600, "dout"},
        StartCase{"present_port", R"({"port": "/dev/ttyUSB1", "baud": 115200, "mode": "dio", "erase": false})", 2, 3, 1,
                  0, ""},
        // Values no button stands for fall back to the defaults, which the buttons show, and
        // the console names them; an unplugged port is kept.
        StartCase{"unplugged_port_and_unknown_values",
                  R"({"port": "/dev/ttyUSB7", "baud": 1234, "mode": "fast", "erase": true})", -1, 3, 1, 1,
                  "Settings file {path} has the baud rate 1234, which is not one of the window's; using 115200.\n"
                  "Settings file {path} has the flash mode \"fast\", which is not one of the window's; using "
                  "\"dio\".\nFile > Exit keeps this file as {path}.bad and writes a new one.\n"},
        StartCase{"not_json", "{nope", -1, 3, 1, 0,
                  "Settings file {path} is not valid JSON; using the default settings.\n"
                  "File > Exit keeps this file as {path}.bad and writes a new one.\n"},
        StartCase{"member_missing", R"({"port": null, "baud": 115200, "mode": "dio"})", -1, 3, 1, 0,
                  "Settings file {path} lacks the member \"erase\"; using the default settings.\n"
                  "File > Exit keeps this file as {path}.bad and writes a new one.\n"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

using WindowHandlers = WindowTest;

// SetSelection alone sends no event, so the test builds the event a user's pick would send and
// delivers it to the box.
TEST_F(WindowHandlers, ControlsChangeTheSettings) {
  open();
  window->choice->SetSelection(1);
  wxCommandEvent pick(wxEVT_CHOICE, window->choice->GetId());
  pick.SetEventObject(window->choice);
  pick.SetInt(1);
  pick.SetString(window->choice->GetString(1));
  window->choice->ProcessWindowEvent(pick);
  EXPECT_EQ(window->config.port, "/dev/ttyACM0");
  // A port whose description and id are both "n/a" shows only its path as the tooltip.
  EXPECT_EQ(window->choice->GetToolTipText(), "/dev/ttyACM0");  // no description or id known

  window->choice->SetSelection(2);
  pick.SetInt(2);
  pick.SetString(window->choice->GetString(2));
  window->choice->ProcessWindowEvent(pick);
  // A known device's tooltip joins path, description and hardware id with newlines.
  EXPECT_EQ(window->choice->GetToolTipText(), "/dev/ttyUSB1\nCP2102 USB to UART\nUSB VID:PID=10C4:EA60 SER=01");

  // Button 5 is 460800, mode button 2 is dout and erase button 1 is yes.
  click_radio(window->baud_buttons[5]);
  click_radio(window->mode_buttons[2]);
  click_radio(window->erase_buttons[1]);
  EXPECT_EQ(window->config.baud, 460800);
  EXPECT_EQ(window->config.mode, "dout");
  EXPECT_TRUE(window->config.erase_before_flash);

  // Single quotes never reach the stored path.
  wxFileDirPickerEvent file(wxEVT_FILEPICKER_CHANGED, window->file_picker, window->file_picker->GetId(),
                            "/home/me/it's 'my' fw.bin");
  window->file_picker->ProcessWindowEvent(file);
  // Example: "it's 'my' fw.bin" loses all three quotes and becomes "its my fw.bin".
  EXPECT_EQ(window->config.firmware_path, "/home/me/its my fw.bin");

  // Reload: fresh entries, no selection, the stored port unchanged.
  ports.push_back({"/dev/ttyUSB0", "n/a", "n/a"});
  wxCommandEvent reload(wxEVT_BUTTON, window->reload_button->GetId());
  reload.SetEventObject(window->reload_button);
  window->reload_button->ProcessWindowEvent(reload);
  EXPECT_EQ(window->choice->GetCount(), 4u);
  EXPECT_EQ(window->choice->GetString(2), "/dev/ttyUSB0");
  EXPECT_EQ(window->choice->GetSelection(), wxNOT_FOUND);
  // A reload clears the box's selection but leaves the stored port alone.
  EXPECT_EQ(window->config.port, "/dev/ttyUSB1");
}

TEST_F(WindowHandlers, ATypedLocatorIsThePortAndShowsAgainFromTheSettings) {
  open();
  // SetValue on a combo box emits a text event, which is how the handler sees typed text. The
  // blanks around the locator are dropped before it is stored.
  window->choice->SetValue("  rfc2217://lab-pi:4000?ign_set_control ");  // as typed, with a text event
  EXPECT_EQ(window->config.port, "rfc2217://lab-pi:4000?ign_set_control");
  // A reload keeps the typed port, in the box and in the settings.
  wxCommandEvent reload(wxEVT_BUTTON, window->reload_button->GetId());
  reload.SetEventObject(window->reload_button);
  window->reload_button->ProcessWindowEvent(reload);
  EXPECT_EQ(window->choice->GetValue(), "rfc2217://lab-pi:4000?ign_set_control");
  EXPECT_EQ(window->config.port, "rfc2217://lab-pi:4000?ign_set_control");
  // File > Exit saves it as the port; the next start shows it again as typed text.
  wxCommandEvent exit(wxEVT_MENU, wxID_EXIT);
  // File > Exit destroys the window. The pointer is cleared so that TearDown does not destroy it a
  // second time.
  window->ProcessWindowEvent(exit);
  pump_for(std::chrono::milliseconds(50));
  window = nullptr;
  EXPECT_NE(read_text(settings_path()).find(R"("port": "rfc2217://lab-pi:4000?ign_set_control")"), std::string::npos)
      << read_text(settings_path());
  // The saved locator is not among the entries, so the new window selects nothing and shows it as
  // typed text.
  open();
  EXPECT_EQ(window->choice->GetSelection(), wxNOT_FOUND);
  EXPECT_EQ(window->choice->GetValue(), "rfc2217://lab-pi:4000?ign_set_control");
  EXPECT_EQ(window->config.port, "rfc2217://lab-pi:4000?ign_set_control");
  // Closed by hand so that the next open() can take the fixture's single window pointer.
  window->Destroy();
  pump_for(std::chrono::milliseconds(50));
  window = nullptr;

  // A locator written straight into the file, never typed, is shown as typed text in the same way.
  write_text(settings_path(), R"({"port": "socket://10.0.0.2:4001", "baud": 115200, "mode": "dio", "erase": false})");
  open();
  EXPECT_EQ(window->choice->GetSelection(), wxNOT_FOUND);
  EXPECT_EQ(window->choice->GetValue(), "socket://10.0.0.2:4001");
  EXPECT_EQ(window->config.port, "socket://10.0.0.2:4001");
}

TEST_F(WindowHandlers, PortListFollowsPluggedDevices) {
  std::filesystem::create_directories(config_dir.file("config"));
  write_text(settings_path(), R"({"port": "/dev/ttyUSB1", "baud": 115200, "mode": "dio", "erase": false})");
  open();
  // Index 2 is /dev/ttyUSB1 after sorting.
  ASSERT_EQ(window->choice->GetSelection(), 2);

  // A device comes: the list grows and the chosen port stays chosen.
  ports.push_back({"/dev/ttyACM1", "n/a", "n/a"});
  // The watch handler is called directly; the test does not wait for it to run on its own.
  window->_on_port_watch();
  ASSERT_EQ(window->choice->GetCount(), 4u);
  EXPECT_EQ(window->choice->GetStringSelection(), "/dev/ttyUSB1");

  // The chosen device goes: no selection, and the settings keep it for when it comes back.
  ports.erase(ports.begin());
  window->_on_port_watch();
  EXPECT_EQ(window->choice->GetCount(), 3u);
  EXPECT_EQ(window->choice->GetSelection(), wxNOT_FOUND);
  // The settings still name the gone device, so it can be selected again when it returns.
  EXPECT_EQ(window->config.port, "/dev/ttyUSB1");
}

TEST_F(WindowHandlers, IncompleteSettingsExplainAndStartNothing) {
  open();
  struct Case {
    std::string box;  // the port entry chosen, or "" for none
    std::optional<std::string> firmware;
    std::string says;
  };
  const Case cases[] = {
      {"", std::nullopt,
       "Choose a serial port (or the Auto-select entry) before flashing.\nChoose a firmware file before flashing.\n"},
      {"/dev/ttyUSB1", std::nullopt, "Choose a firmware file before flashing.\n"},
      {"", "/fw.bin", "Choose a serial port (or the Auto-select entry) before flashing.\n"},
  };
  for (const auto& c : cases) {
    // ChangeValue empties the box without a text event, so the settings keep whatever port they
    // held while the box shows none.
    if (c.box.empty())
      window->choice->ChangeValue("");
    else
      choose_port(c.box);
    window->config.firmware_path = c.firmware;
    wxCommandEvent press(wxEVT_BUTTON, window->flash_button->GetId());
    window->flash_button->ProcessWindowEvent(press);
    pump_for(std::chrono::milliseconds(20));
    // Exact equality shows that each press clears the console before explaining; the start lines
    // and the previous case's lines are gone.
    EXPECT_EQ(console(), c.says);
    EXPECT_FALSE(window->job_running());
    // Status field 1 reports that no job began.
    EXPECT_EQ(window->statusBar->GetStatusText(1), "Not started");
  }
  EXPECT_TRUE(engine_calls.empty());
}

// The job takes its port from the box, never from settings the box no longer shows: an empty
// box (after a reload, a saved port that is not plugged in, a chosen device that went away)
// starts nothing, though the settings still name a port.
TEST_F(WindowHandlers, AnEmptyPortBoxStartsNoJobOnAPortNoLongerShown) {
  struct Case {
    std::string name;
    std::function<void()> empty_the_box;
  };
  auto reload = [this] {
    wxCommandEvent event(wxEVT_BUTTON, window->reload_button->GetId());
    event.SetEventObject(window->reload_button);
    window->reload_button->ProcessWindowEvent(event);
  };
  const Case cases[] = {
      {"reload", reload},
      {"saved port not listed",
       [this] {
         // A settings file naming a port the list lacks, then a fresh window that reads it.
         write_text(settings_path(), R"({"port": "/dev/ttyUSB7", "baud": 115200, "mode": "dio", "erase": false})");
         window->Destroy();
         pump_for(std::chrono::milliseconds(20));
         open();
       }},
      {"chosen device unplugged",
       [this] {
         ports.erase(ports.begin());  // /dev/ttyUSB1
         window->_on_port_watch();
       }},
  };
  std::filesystem::create_directories(config_dir.file("config"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset on each pass, because the unplugged case removes an entry from this list.
    ports = {{"/dev/ttyUSB1", "CP2102 USB to UART", "n/a"}, {"/dev/ttyACM0", "n/a", "n/a"}};
    // Each pass starts from default settings. Removing a missing file just returns false.
    std::filesystem::remove(settings_path());
    engine_calls.clear();
    open();
    choose_port("/dev/ttyUSB1");
    c.empty_the_box();
    window->config.firmware_path = "/fw.bin";
    ASSERT_EQ(window->choice->GetValue(), "");
    // The box is empty but the settings still hold a port: exactly the state this test guards.
    ASSERT_TRUE(window->config.port.has_value()) << "the settings still name a port";

    wxCommandEvent press(wxEVT_BUTTON, window->flash_button->GetId());
    window->flash_button->ProcessWindowEvent(press);
    pump_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(window->job_running());
    EXPECT_TRUE(engine_calls.empty());
    EXPECT_EQ(console(), "Choose a serial port (or the Auto-select entry) before flashing.\n");
    if (c.name == "reload") screenshot(window, "main-window-no-port-chosen");

    // The port chosen again in the box is the one the job uses.
    choose_port("/dev/ttyACM0");
    window->flash_button->ProcessWindowEvent(press);
    ASSERT_TRUE(pump_until([&] { return !engine_calls.empty() && !window->job_running(); }));
    // The job's argv begins with "--port" and the port the box now shows.
    EXPECT_EQ(engine_calls[0][0], "--port");
    EXPECT_EQ(engine_calls[0][1], "/dev/ttyACM0");
    // Destroyed here because the next pass's open() overwrites the fixture's window pointer.
    window->Destroy();
    window = nullptr;
    pump_for(std::chrono::milliseconds(20));
  }
}

// The file chooser offers firmware images first, and opens next to the file chosen last.
TEST_F(WindowHandlers, FileChooserFiltersFirmwareAndOpensNextToTheFile) {
  open();
  ScratchDir work;
  write_text(work.file("app.bin"), "firmware");
  choose_file(work.file("app.bin"));
  // The dialog a click on the chooser's button opens.
  auto* button = dynamic_cast<wxGenericFileDirButton*>(window->file_picker->GetPickerCtrl());
  ASSERT_NE(button, nullptr);
  struct Destroy {
    void operator()(wxDialog* d) const { d->Destroy(); }
  };
  // The deleter calls Destroy rather than delete, the way wx top-level windows are disposed of.
  std::unique_ptr<wxDialog, Destroy> opened(button->CreateDialog());
  auto* dialog = dynamic_cast<wxFileDialog*>(opened.get());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->GetWildcard(), "Firmware images (*.bin)|*.bin|All files (*)|*");
  EXPECT_EQ(dialog->GetDirectory(), wxString::FromUTF8(work.path().string()));
}

TEST_F(WindowHandlers, FileExitSavesAndTitleBarCloseDoesNot) {
  open();
  // Baud button 6 is 921600 and mode button 0 is qio.
  click_radio(window->baud_buttons[6]);
  click_radio(window->mode_buttons[0]);
  window->config.port = AUTO;
  window->config.firmware_path = "/fw.bin";

  // Closed another way: nothing written.
  window->Close();
  pump_for(std::chrono::milliseconds(50));
  window = nullptr;
  EXPECT_FALSE(std::filesystem::exists(settings_path()));

  open();
  click_radio(window->baud_buttons[6]);
  click_radio(window->mode_buttons[0]);
  window->config.port = AUTO;
  wxCommandEvent exit(wxEVT_MENU, wxID_EXIT);
  window->ProcessWindowEvent(exit);
  pump_for(std::chrono::milliseconds(50));
  window = nullptr;
  // The saved text is a single line with members in the order port, baud, mode, erase. Erase keeps
  // its default of false, and no firmware member is written.
  EXPECT_EQ(read_text(settings_path()),
            R"j({"port": "Auto-select (first port with Espressif device)", "baud": 921600, "mode": "qio", "erase": false})j");
}

// What the buttons show is what the job gets, also for values from the file that no button
// stands for.
TEST_F(WindowHandlers, AJobUsesTheValuesTheWindowShows) {
  std::filesystem::create_directories(config_dir.file("config"));
  write_text(settings_path(), R"({"port": "/dev/ttyUSB1", "baud": 2000000, "mode": "qout", "erase": false})");
  open();
  // A baud rate of 2000000 and mode "qout" have no buttons, so button 3 (115200) and button 1
  // (dio) are checked. The argv below carries these shown values, not the file's.
  EXPECT_EQ(selected(window->baud_buttons), 3);
  EXPECT_EQ(selected(window->mode_buttons), 1);
  window->config.firmware_path = "/fw.bin";
  wxCommandEvent press(wxEVT_BUTTON, window->flash_button->GetId());
  window->flash_button->ProcessWindowEvent(press);
  ASSERT_TRUE(pump_until([&] { return !engine_calls.empty() && !window->job_running(); }));
  // Example argv for erase false: port, baud, "--after no_reset", then write_flash with the flash
  // mode, offset 0x00000 and the firmware path.
  EXPECT_EQ(engine_calls[0], (std::vector<std::string>{"--port", "/dev/ttyUSB1", "--baud", "115200", "--after",
                                                       "no_reset", "write_flash", "--flash_mode", "dio", "0x00000",
                                                       "/fw.bin"}));
}

// A file that could not be used (or held values the window does not offer) is kept under its
// name + ".bad" when File > Exit writes the settings; the user's text is not lost.
TEST_F(WindowHandlers, FileExitKeepsAnUnusableFileAside) {
  const std::string contents[] = {
      "{\"port\": \"/dev/ttyUSB1\", \"baud\": 1152",                                       // cut short
      R"({"port": "/dev/ttyUSB1", "baud": 2000000, "mode": "qout", "erase": true})",  // values not offered
  };
  for (const auto& content : contents) {
    SCOPED_TRACE(content);
    std::filesystem::create_directories(config_dir.file("config"));
    write_text(settings_path(), content);
    open();
    // Changing the baud rate makes the saved settings differ from the file's contents.
    click_radio(window->baud_buttons[6]);
    // Taken before the exit, so the check can compare the written file with what the window held.
    const std::string saved = window->config.to_json();
    wxCommandEvent exit(wxEVT_MENU, wxID_EXIT);
    window->ProcessWindowEvent(exit);
    pump_for(std::chrono::milliseconds(50));
    window = nullptr;
    // The ".bad" file holds the original bytes unchanged.
    EXPECT_EQ(read_text(settings_path() + ".bad"), content);
    EXPECT_EQ(read_text(settings_path()), saved);
    // Removed so that the next pass reads only its own ".bad" file.
    std::filesystem::remove(settings_path() + ".bad");
  }
}

// A FIFO in the settings file's place is not replaced: File > Exit says why and the window
// stays open (the title bar still closes it, without saving).
TEST_F(WindowHandlers, FileExitLeavesAFifoInPlaceAndSaysWhy) {
  std::filesystem::create_directories(config_dir.file("config"));
  // A named pipe sits where the settings file belongs; open() below still returns, and the console
  // reports the path as not a regular file.
  ASSERT_EQ(::mkfifo(settings_path().c_str(), 0644), 0);
  open();
  EXPECT_NE(console().find("Settings file " + settings_path() + " is not a regular file; using the default settings.\n"),
            std::string::npos)
      << console();
  // Unlike an unusable regular file, a FIFO gets no promise to be kept aside as ".bad".
  EXPECT_EQ(console().find("File > Exit keeps"), std::string::npos) << console();
  wxCommandEvent exit(wxEVT_MENU, wxID_EXIT);
  window->ProcessWindowEvent(exit);
  pump_for(std::chrono::milliseconds(50));
  // If Exit did close the window, the pointer no longer refers to a live window. It is cleared
  // before failing so that TearDown leaves it alone.
  if (!wxTopLevelWindows.Find(window)) {
    window = nullptr;
    FAIL() << "File > Exit closed the window";
  }
  EXPECT_TRUE(window->IsShown());
  EXPECT_NE(console().find("Cannot write the settings file " + settings_path() +
                           ": it is not a regular file and is left as it is"),
            std::string::npos)
      << console();
  struct stat info {};
  // lstat looks at the path itself without following links, and shows that the FIFO is still
  // there.
  ASSERT_EQ(::lstat(settings_path().c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_FALSE(std::filesystem::exists(settings_path() + ".bad"));
}

TEST_F(WindowHandlers, FailedSaveKeepsTheWindowOpenAndSaysWhy) {
  // The configuration "directory" is a regular file.
  write_text(config_dir.file("config"), "");
  open();
  wxCommandEvent exit(wxEVT_MENU, wxID_EXIT);
  window->ProcessWindowEvent(exit);
  pump_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(window->IsShown());
  // Only the message's start is fixed; the reason after the colon comes from the failed write.
  EXPECT_NE(console().find("Cannot write the settings file " + settings_path() + ": "), std::string::npos) << console();
}

}  // namespace
}  // namespace quenmar::test
