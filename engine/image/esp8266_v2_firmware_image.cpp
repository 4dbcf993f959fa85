/*
 * Loads and builds ESP8266 version 2 images. The first header, with its own magic, is followed by
 * the IROM record; a second, version 1 style header then introduces the remaining segments and the
 * checksum. When the two headers disagree on flash mode, size and frequency, or entry point, the
 * second header's values win and a warning is printed. Building writes the same layout and ends
 * with a CRC-32 over every byte written before it.
 */
#include "engine/image/esp8266_v2_firmware_image.h"

#include <fmt/printf.h>

#include "engine/chips/common_facts.h"
#include "engine/chips/esp8266_family.h"
#include "engine/common/fatal_error.h"
#include "engine/common/output_sink.h"
#include "engine/image/esp8266_crc32.h"

namespace tovask {

ESP8266V2FirmwareImage::ESP8266V2FirmwareImage(ImageReader& file) {
  version = 2;
  const std::size_t first_count = load_common_header(file, IMAGE_V2_MAGIC);
  // Only a warning; the count is not used to read anything.
  if (first_count != IMAGE_V2_SEGMENT) {
    output::line("Warning: V2 header has unexpected \"segment\" count %d (usually 4)", first_count);
  }
  ImageSegment& irom = load_segment(file, true);
  // This matches build(), which writes the IROM record at address 0 and without the running
  // checksum.
  irom.addr = 0;
  irom.include_in_checksum = false;

  // load_common_header overwrites these fields, so the first header's values are kept here for the
  // comparison.
  const std::uint8_t first_flash_mode = flash_mode;
  const std::uint8_t first_flash_size_freq = flash_size_freq;
  const std::uint32_t first_entrypoint = entrypoint;
  const std::size_t count = load_common_header(file, ESP_IMAGE_MAGIC);
  if (first_flash_mode != flash_mode) {
    output::line("WARNING: Flash mode value in first header (0x%02x) disagrees with second (0x%02x). Using second value.",
                 first_flash_mode, flash_mode);
  }
  if (first_flash_size_freq != flash_size_freq) {
    output::line(
        "WARNING: Flash size/freq value in first header (0x%02x) disagrees with second (0x%02x). Using second value.",
        first_flash_size_freq, flash_size_freq);
  }
  if (first_entrypoint != entrypoint) {
    output::line(
        "WARNING: Entrypoint address in first header (0x%08x) disagrees with second header (0x%08x). Using second "
        "value.",
        first_entrypoint, entrypoint);
  }
  for (std::size_t i = 0; i < count; ++i) load_segment(file);
  checksum = read_checksum(file);
  verify();
}

const ChipFamily& ESP8266V2FirmwareImage::ROM_LOADER() const { return esp8266_family(); }

std::string ESP8266V2FirmwareImage::default_output_name(const std::string& input_file) const {
  std::uint32_t irom_offs = 0;
  if (const ImageSegment* irom = get_irom_segment()) {
    // The mask rounds the IROM offset down to a multiple of FLASH_SECTOR_SIZE, which holds only if
    // that size is a power of two.
    irom_offs = (irom->addr - ROM_LOADER().irom_map_start) & ~(FLASH_SECTOR_SIZE - 1);
  }
  return strip_last_extension(input_file) + fmt::sprintf("-0x%05x.bin", irom_offs);
}

std::vector<ImageOutputFile> ESP8266V2FirmwareImage::build(const std::string& name) const {
  ImageWriter file;
  file.write_u8(IMAGE_V2_MAGIC);
  // The count byte always holds 4, whatever the segments.
  file.write_u8(IMAGE_V2_SEGMENT);
  file.write_u8(flash_mode);
  file.write_u8(flash_size_freq);
  file.write_u32(entrypoint);

  if (const ImageSegment* irom = get_irom_segment()) {
    ImageSegment copy = irom->copy_with_new_addr(0);
    // The padding to a 16-byte multiple is applied to the copy only.
    copy.pad_to_alignment(16);
    // Saved with no checksum argument, so these bytes stay out of the running checksum; the return
    // value is ignored.
    save_segment(file, copy);
  }

  const std::vector<const ImageSegment*> normal = get_non_irom_segments();
  write_common_header(file, normal.size());
  std::optional<std::uint8_t> running = ESP_CHECKSUM_MAGIC;
  for (const ImageSegment* segment : normal) running = save_segment(file, *segment, running);
  append_checksum(file, *running);

  // The CRC covers both headers, the IROM record, the body and its checksum block.
  file.write_u32(esp8266_crc32(file.data()));
  return {{name, std::move(file.data())}};
}

}  // namespace tovask
