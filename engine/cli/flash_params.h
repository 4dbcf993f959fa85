#pragma once
// Flash mode, frequency and size: the header codes, size detection from the JEDEC id, and
// the patch that makes a bootloader image agree with the chosen settings.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/cli/parsed_args.h"
#include "engine/common/bytes.h"
#include "engine/loader/esp_loader.h"

namespace tovask {

// Byte 2 of an image header.
const std::map<std::string, std::uint8_t, std::less<>>& FLASH_MODES();
// Low four bits of byte 3 of an image header.
const std::map<std::string, std::uint8_t, std::less<>>& FLASH_FREQUENCY();
// JEDEC capacity code to size name.
const std::map<std::uint8_t, std::string_view>& DETECTED_FLASH_SIZES();

// Replaces flash_size "detect" by the size the flash chip reports (or "4MB" with a warning).
void detect_flash_size(ESPLoader& esp, ParsedArgs& args);
// The size ("4MB") the flash identity's size byte encodes, if it is one of the known ones.
std::optional<std::string_view> flash_size_of_id(std::uint32_t flash_id);
// The flash's JEDEC id, read from the chip and kept in the running job's record.
std::uint32_t read_flash_id(ESPLoader& esp);

// "4MB" -> 4194304, "256KB" -> 262144; text after the unit is ignored.
std::uint32_t flash_size_bytes(std::string_view size);

// The image with its header's mode, size and frequency set as the options ask, when it is a
// bootloader image written at the chip's boot address; otherwise the image unchanged.
Bytes _update_image_flash_params(ESPLoader& esp, std::uint32_t address, const ParsedArgs& args, Bytes image);

}  // namespace tovask
