#pragma once
// Helpers for tests that drive real windows: running the event loop until something holds
// (always bounded), sending the events a user's action would, and screenshots.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/radiobut.h>
#include <wx/window.h>

namespace quenmar::test {

// Runs the toolkit's events until `done` holds or `limit` passes; returns whether it held.
inline bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->Yield(true);
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Lets the toolkit settle (layout, painting, posted calls) for a short while.
inline void pump_for(std::chrono::milliseconds time) {
  pump_until([] { return false; }, time);
}

// What a click on a radio button sends.
inline void click_radio(wxRadioButton* button) {
  button->SetValue(true);
  wxCommandEvent event(wxEVT_RADIOBUTTON, button->GetId());
  event.SetEventObject(button);
  event.SetInt(1);
  button->ProcessWindowEvent(event);
}

// The window as it shows on the screen, saved as PNG under the tests' artefacts folder;
// returns the file's path.
inline std::string screenshot(wxWindow* window, const std::string& name) {
  pump_for(std::chrono::milliseconds(300));
  window->Raise();
  window->Update();
  pump_for(std::chrono::milliseconds(300));
  // Straight from the X server's screen: the toolkit's screen DC keeps the first picture it
  // took and would show it again.
  wxRect rect = window->GetScreenRect();
  GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), rect.GetX(), rect.GetY(),
                                                 rect.GetWidth(), rect.GetHeight());
  if (!pixels) {
    ADD_FAILURE() << "no screenshot of " << name;
    return "";
  }
  wxBitmap bitmap(pixels);
  std::filesystem::create_directories(QUENMAR_ARTEFACTS_DIR);
  std::string path = std::string(QUENMAR_ARTEFACTS_DIR) + "/" + name + ".png";
  bitmap.SaveFile(path, wxBITMAP_TYPE_PNG);
  return path;
}

}  // namespace quenmar::test
