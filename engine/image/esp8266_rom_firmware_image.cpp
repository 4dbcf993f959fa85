/*
 * Loads and builds ESP8266 version 1 images. Loading reads the common header, each segment and the
 * checksum, then verifies. Building returns the IROM file first, when there is one, then the main
 * file.
 */
#include "engine/image/esp8266_rom_firmware_image.h"

#include <fmt/printf.h>

#include "engine/chips/common_facts.h"
#include "engine/chips/esp8266_family.h"
#include "engine/common/fatal_error.h"

namespace tovask {

ESP8266ROMFirmwareImage::ESP8266ROMFirmwareImage(ImageReader& file) {
  const std::size_t count = load_common_header(file, ESP_IMAGE_MAGIC);
  for (std::size_t i = 0; i < count; ++i) load_segment(file);
  checksum = read_checksum(file);
  verify();
}

const ChipFamily& ESP8266ROMFirmwareImage::ROM_LOADER() const { return esp8266_family(); }

std::string ESP8266ROMFirmwareImage::default_output_name(const std::string& input_file) const {
  return input_file + "-";
}

std::vector<ImageOutputFile> ESP8266ROMFirmwareImage::build(const std::string& name) const {
  std::vector<ImageOutputFile> files;
  if (const ImageSegment* irom = get_irom_segment()) {
    // Example: an IROM segment 0x10000 bytes past irom_map_start gives name + "0x10000.bin"; that
    // file holds only the raw data, with no header.
    const std::uint32_t offset = irom->addr - ROM_LOADER().irom_map_start;
    files.push_back({name + fmt::sprintf("0x%05x.bin", offset), irom->data});
  }
  const std::vector<const ImageSegment*> normal = get_non_irom_segments();
  ImageWriter file;
  write_common_header(file, normal.size());
  std::optional<std::uint8_t> running = ESP_CHECKSUM_MAGIC;
  // Only non-IROM segments go into the main file and its checksum.
  for (const ImageSegment* segment : normal) running = save_segment(file, *segment, running);
  append_checksum(file, *running);
  files.push_back({name + "0x00000.bin", std::move(file.data())});
  return files;
}

}  // namespace tovask
