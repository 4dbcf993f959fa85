#pragma once
// Reads an image file of any format: ESP32 when the chip says so, otherwise the ESP8266 format
// its first byte names.

#include <memory>
#include <string>

#include "engine/image/base_firmware_image.h"

namespace tovask {

// `chip` is a --chip value ("auto", "esp8266", "esp32") or a chip name ("ESP8266", "ESP32").
std::unique_ptr<BaseFirmwareImage> LoadFirmwareImage(const std::string& chip, const std::string& filename);
// The same for an image already in memory; `name` is used in messages.
std::unique_ptr<BaseFirmwareImage> LoadFirmwareImage(const std::string& chip, ByteView contents,
                                                     const std::string& name);

}  // namespace tovask
