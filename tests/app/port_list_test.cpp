// The port list's entries and the saved port's selection.

#include <gtest/gtest.h>

#include "app/port_list.h"

namespace quenmar {
namespace {

const std::string AUTO = "Auto-select (first port with Espressif device)";

TEST(PortList, AutoSelectFirstThenSortedDevices) {
  EXPECT_EQ(port_entries({}), std::vector<std::string>{AUTO});
  EXPECT_EQ(port_entries({"/dev/ttyUSB1", "/dev/ttyACM0", "/dev/ttyUSB0"}),
            (std::vector<std::string>{AUTO, "/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB1"}));
}

TEST(PortList, SavedPortSelection) {
  const std::vector<std::string> entries = {AUTO, "/dev/ttyACM0", "/dev/ttyUSB0"};
  struct Case {
    std::optional<std::string> port;
    int index;
  };
  const Case cases[] = {
      {std::nullopt, -1},     // never chosen
      {AUTO, 0},              // the auto-select entry's full text
      {"/dev/ttyUSB0", 2},    // a present device
      {"/dev/ttyUSB9", -1},   // unplugged: no selection
      {"Auto-select", -1},    // only the full text matches
      {"/dev/ttyusb0", -1},   // exact match only
  };
  for (const auto& c : cases) EXPECT_EQ(configured_port_index(entries, c.port), c.index) << c.port.value_or("unset");
}

TEST(PortList, TypedPortIsTheTextWithoutSurroundingBlanks) {
  EXPECT_EQ(typed_port("rfc2217://lab-pi:4000"), "rfc2217://lab-pi:4000");
  EXPECT_EQ(typed_port("  socket://10.0.0.2:4001\t\n"), "socket://10.0.0.2:4001");
  EXPECT_EQ(typed_port("/dev/ttyS5"), "/dev/ttyS5");
  EXPECT_EQ(typed_port(""), std::nullopt);
  EXPECT_EQ(typed_port(" \t "), std::nullopt);
}

TEST(PortList, ASavedLocatorOutsideTheListIsShownAsTyped) {
  const std::vector<std::string> entries = {AUTO, "/dev/ttyUSB0"};
  struct Case {
    std::optional<std::string> port;
    bool shown;
  };
  const Case cases[] = {
      {"rfc2217://lab-pi:4000?ign_set_control", true},
      {"socket://10.0.0.2:4001", true},
      {"/dev/ttyUSB9", false},  // an unplugged device: no selection, as before
      {"/dev/ttyUSB0", false},  // in the list: selected instead
      {std::nullopt, false},
  };
  for (const auto& c : cases) EXPECT_EQ(shows_typed_port(entries, c.port), c.shown) << c.port.value_or("unset");
}

}  // namespace
}  // namespace quenmar
