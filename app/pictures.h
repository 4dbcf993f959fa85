#pragma once
// The five pictures compiled into the program, decoded from PNG on first use.

#include <wx/bitmap.h>
#include <wx/iconbndl.h>

namespace quenmar {

enum class Picture {
  exit,    // 16 x 16, File > Exit
  reload,  // 24 x 24, port list reload button
  splash,  // 600 x 397, splash screen
  info,    // 16 x 16, flash-mode help icon
  icon,    // 256 x 256, window icon
};

wxBitmap picture_bitmap(Picture picture);

}  // namespace quenmar
