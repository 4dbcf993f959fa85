#pragma once
// The ROM connection class of each chip family: what chip detection and --chip build on an
// open port.

#include <cstdint>
#include <memory>

#include "engine/chips/chip_family.h"
#include "engine/platform/serial_port.h"

namespace tovask {

class ESPLoader;

// The family's ROM connection on `port`; FatalError for a family the loader has no class for.
std::unique_ptr<ESPLoader> make_rom_connection(const ChipFamily& family, std::shared_ptr<SerialPort> port,
                                               std::uint32_t baud, bool trace_enabled);

}  // namespace tovask
