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
#include <wx/image.h>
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

// How much of a progress bar shows filled on the screen, 0 to 1: the run from its left end
// whose colour differs from the empty part's at its right end. Saves the screenshot as `name`.
inline double drawn_fill(wxWindow* bar, const std::string& name) {
  wxImage image(wxString::FromUTF8(screenshot(bar, name)), wxBITMAP_TYPE_PNG);
  if (!image.IsOk() || image.GetWidth() < 4) return -1;
  const int y = image.GetHeight() / 2;
  const int empty_x = image.GetWidth() - 2;
  auto differs = [&](int x) {
    return std::abs(image.GetRed(x, y) - image.GetRed(empty_x, y)) +
               std::abs(image.GetGreen(x, y) - image.GetGreen(empty_x, y)) +
               std::abs(image.GetBlue(x, y) - image.GetBlue(empty_x, y)) >
           30;
  };
  int x = 1;
  while (x < empty_x && differs(x)) ++x;
  return static_cast<double>(x - 1) / (image.GetWidth() - 2);
}

}  // namespace quenmar::test
