// Adding a family to the loader means adding its chip class here.
#include "engine/loader/rom_connections.h"

#include <fmt/printf.h>

#include "engine/loader/chip_esp32.h"
#include "engine/loader/chip_esp32c3.h"
#include "engine/loader/chip_esp8266.h"

namespace tovask {
namespace {

// Every instantiation has the same signature, so each table row can hold a plain function pointer
// to its chip class's constructor.
template <class Chip>
std::unique_ptr<ESPLoader> make(std::shared_ptr<SerialPort> port, std::uint32_t baud, bool trace_enabled) {
  return std::make_unique<Chip>(std::move(port), baud, trace_enabled);
}

struct RomClass {
  const ChipFamily& family;
  std::unique_ptr<ESPLoader> (*make)(std::shared_ptr<SerialPort>, std::uint32_t, bool);
};

}  // namespace

std::unique_ptr<ESPLoader> make_rom_connection(const ChipFamily& family, std::shared_ptr<SerialPort> port,
                                               std::uint32_t baud, bool trace_enabled) {
  // Built once, on the first call. Each row pairs the object that a chip class's family() returns
  // with the maker for that class.
  static const RomClass classes[] = {
      {ESP8266ROM::family(), make<ESP8266ROM>},
      {ESP32ROM::family(), make<ESP32ROM>},
      {ESP32C3ROM::family(), make<ESP32C3ROM>},
  };
  for (const RomClass& rom : classes) {
    // Families match by address, not by value, so a copy of a ChipFamily finds no row. The port is
    // moved only into the matching class.
    if (&rom.family == &family) return rom.make(std::move(port), baud, trace_enabled);
  }
  throw FatalError(fmt::sprintf("No connection class exists for %s.", family.chip_name));
}

}  // namespace tovask
