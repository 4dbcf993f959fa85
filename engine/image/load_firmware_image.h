#pragma once
// Which format an image of a chip family is in: the extended-header format for a family whose
// boot images carry one, otherwise the plain format (or its second version) that the image's
// first byte names.

#include <memory>
#include <string>

#include "engine/chips/chip_family.h"
#include "engine/image/base_firmware_image.h"

namespace tovask {

// `chip` is a --chip value ("auto", "esp8266", "esp32", "esp32c3") or a chip name ("ESP8266",
// "ESP32", "ESP32-C3"), in any case.
std::unique_ptr<BaseFirmwareImage> LoadFirmwareImage(const std::string& chip, const std::string& filename);
// The same for an image already in memory; `name` is used in messages.
std::unique_ptr<BaseFirmwareImage> LoadFirmwareImage(const std::string& chip, ByteView contents,
                                                     const std::string& name);
// The same for a known family (nullptr: any, by the first byte).
std::unique_ptr<BaseFirmwareImage> LoadFirmwareImage(const ChipFamily* family, ByteView contents,
                                                     const std::string& name);

// A new, empty image for `family`: its extended-header format, or else the plain format of
// `version` 1 or 2.
std::unique_ptr<BaseFirmwareImage> new_firmware_image(const ChipFamily& family, int version);

}  // namespace tovask
