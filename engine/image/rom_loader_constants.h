#pragma once
// The chip classes whose constants an image format uses (flash size codes, mapped address
// ranges), as objects that hold no connection: the constants are read through the object like
// everywhere else, so the chip classes stay their one source.

#include "engine/loader/esp_loader.h"

namespace tovask {

const ESPLoader& esp8266_rom_constants();
const ESPLoader& esp32_rom_constants();

}  // namespace tovask
