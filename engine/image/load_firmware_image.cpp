/*
 * Picks the image format class for a file or buffer and builds it from an ImageReader. A known
 * family with an extended header goes straight to the ESP32 format without looking at the bytes.
 * Otherwise the first byte decides between the two ESP8266 formats, and any other byte is a
 * FatalError. new_firmware_image makes the same choice for an empty image from the family and a
 * version number.
 */
#include "engine/image/load_firmware_image.h"

#include <fmt/printf.h>

#include "engine/chips/common_facts.h"
#include "engine/common/fatal_error.h"
#include "engine/common/file_io.h"
#include "engine/image/esp32_firmware_image.h"
#include "engine/image/esp8266_rom_firmware_image.h"
#include "engine/image/esp8266_v2_firmware_image.h"

namespace tovask {

namespace {
// 16 << 20 is 16 MiB, the most read_file is allowed to return.
constexpr std::uint64_t MAX_IMAGE_FILE_BYTES = 16u << 20;
}  // namespace

std::unique_ptr<BaseFirmwareImage> LoadFirmwareImage(const std::string& chip, const std::string& filename) {
  // An image is for a flash of at most 16 MiB.
  const Bytes contents = read_file(filename, MAX_IMAGE_FILE_BYTES);
  return LoadFirmwareImage(chip, contents, filename);
}

std::unique_ptr<BaseFirmwareImage> LoadFirmwareImage(const std::string& chip, ByteView contents,
                                                     const std::string& name) {
  return LoadFirmwareImage(family_by_name(chip), contents, name);
}

std::unique_ptr<BaseFirmwareImage> LoadFirmwareImage(const ChipFamily* family, ByteView contents,
                                                     const std::string& name) {
  ImageReader file(contents, name);
  // The magic byte is not checked here; the ESP32 format reads the whole header itself.
  if (family && family->image_extended_header != 0) return std::make_unique<ESP32FirmwareImage>(file, *family);

  // An empty file ends here with a FatalError naming the magic byte.
  const Bytes magic = file.read_exact(1, "the image magic byte");
  // The chosen format reads its header from offset 0, so the peeked byte is given back.
  file.seek(0);
  if (magic[0] == ESP_IMAGE_MAGIC) return std::make_unique<ESP8266ROMFirmwareImage>(file);
  if (magic[0] == ESP8266V2FirmwareImage::IMAGE_V2_MAGIC) return std::make_unique<ESP8266V2FirmwareImage>(file);
  throw FatalError(fmt::sprintf("Invalid image magic number: %d", magic[0]));
}

std::unique_ptr<BaseFirmwareImage> new_firmware_image(const ChipFamily& family, int version) {
  if (family.image_extended_header != 0) return std::make_unique<ESP32FirmwareImage>(family);
  // Every version other than 1 gives the second plain format.
  if (version == 1) return std::make_unique<ESP8266ROMFirmwareImage>();
  return std::make_unique<ESP8266V2FirmwareImage>();
}

}  // namespace tovask
