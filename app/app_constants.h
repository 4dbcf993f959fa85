#pragma once
// Names, versions and choices the desktop application shows and passes to the engine.

#include <array>
#include <string>
#include <string_view>

namespace quenmar {

inline constexpr std::string_view APP_VERSION = "4.0";
inline constexpr std::string_view APP_NAME = "Quenmar Lumbrel";

// Where the project lives; the help and About links point into it.
inline constexpr std::string_view PROJECT_URL = "https://github.com/quenmar/tovask";

// The port list's first entry is these two joined by one blank; a stored port that begins with
// `auto_select` leaves the port choice to the engine.
inline constexpr std::string_view auto_select = "Auto-select";
inline constexpr std::string_view auto_select_explanation = "(first port with Espressif device)";

inline constexpr std::array<int, 7> supported_baud_rates = {9600, 57600, 74880, 115200, 230400, 460800, 921600};

// The rates the Monitor offers, the first chosen by default: most programs talk at 115200;
// the ESP8266's ROM prints its boot messages at 74880 (with its usual 26 MHz crystal).
inline constexpr std::array<int, 2> monitor_rates = {115200, 74880};

struct FlashModeChoice {
  std::string_view mode;
  std::string_view label;
};
inline constexpr std::array<FlashModeChoice, 3> flash_modes = {{
    {"qio", "Quad I/O (QIO)"},
    {"dio", "Dual I/O (DIO)"},
    {"dout", "Dual Output (DOUT)"},
}};

// Body of the flash-mode help popup.
inline constexpr std::string_view flash_help =
    "<p>This setting is highly dependent on your device!<p>"
    // The HTML view colours a link through a font element inside it.
    "<p>Details at <a style=\"color: #004CE5\" href=\"https://bbs.espressif.com/viewtopic.php?t=2048\">"
    "<font color=\"#004CE5\">bbs.espressif.com/viewtopic.php?t=2048</font></a> "
    "and in the <a style=\"color: #004CE5\" href=\"https://github.com/quenmar/tovask#flash-modes\">"
    "<font color=\"#004CE5\">tovask documentation</font></a>"
    "<ul>"
    "<li>Most ESP32 and ESP8266 ESP-12 use DIO.</li>"
    "<li>Most ESP8266 ESP-01/07 use QIO.</li>"
    "<li>ESP8285 requires DOUT.</li>"
    "</ul>";

inline std::string auto_select_entry() {
  return std::string(auto_select) + " " + std::string(auto_select_explanation);
}

}  // namespace quenmar
