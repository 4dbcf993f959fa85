/*
 * Finds the PNG bytes linked into the program for a Picture and decodes them into a bitmap; each
 * call decodes them again.
 */
#include "app/pictures.h"

#include <cstddef>

#include <wx/image.h>
#include <wx/mstream.h>

// Byte arrays and their lengths, defined elsewhere in the link, one pair for each Picture.
extern const unsigned char quenmar_png_exit[];
extern const std::size_t quenmar_png_exit_size;
extern const unsigned char quenmar_png_reload[];
extern const std::size_t quenmar_png_reload_size;
extern const unsigned char quenmar_png_splash[];
extern const std::size_t quenmar_png_splash_size;
extern const unsigned char quenmar_png_info[];
extern const std::size_t quenmar_png_info_size;
extern const unsigned char quenmar_png_icon[];
extern const std::size_t quenmar_png_icon_size;

namespace quenmar {

wxBitmap picture_bitmap(Picture picture) {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  switch (picture) {
    case Picture::exit: data = quenmar_png_exit, size = quenmar_png_exit_size; break;
    case Picture::reload: data = quenmar_png_reload, size = quenmar_png_reload_size; break;
    case Picture::splash: data = quenmar_png_splash, size = quenmar_png_splash_size; break;
    case Picture::info: data = quenmar_png_info, size = quenmar_png_info_size; break;
    case Picture::icon: data = quenmar_png_icon, size = quenmar_png_icon_size; break;
  }
  // wxImage can only read PNG once a PNG handler is registered; it is added on the first call that
  // finds none, and later calls reuse it.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxMemoryInputStream stream(data, size);
  // Reads exactly size bytes from data, as PNG.
  wxImage image(stream, wxBITMAP_TYPE_PNG);
  return wxBitmap(image);
}

}  // namespace quenmar
