#pragma once
// The ESP32 image: the common header, an extended header, segments placed so that the data of
// every flash-mapped segment sits at a file offset matching its address modulo 64 KiB, the
// checksum and normally a SHA-256 digest of everything before it.

#include <optional>

#include "engine/chips/esp32_family.h"
#include "engine/image/base_firmware_image.h"

namespace tovask {

class ESP32FirmwareImage : public BaseFirmwareImage {
 public:
  static constexpr std::uint8_t WP_PIN_DISABLED = 0xEE;
  static constexpr std::uint32_t IROM_ALIGN = 0x10000;
  static constexpr std::size_t EXTENDED_HEADER_LEN = 16;
  // Within the extended header: the chip id, the end of the chip revision fields, the digest flag.
  static constexpr std::size_t CHIP_ID_OFFS = 4;
  static constexpr std::size_t CHIP_REVISIONS_END = 11;
  static constexpr std::size_t APPEND_DIGEST_OFFS = 15;

  // An empty image for a family whose boot ROM reads this format.
  explicit ESP32FirmwareImage(const ChipFamily& family = esp32_family())
      : chip_id(family.image_chip_id), family_(&family) {}
  // Loads an image from `file`, from its current position.
  explicit ESP32FirmwareImage(ImageReader& file, const ChipFamily& family = esp32_family());

  // Pad so that the image through its checksum, plus 112 bytes, ends on a 64 KiB boundary.
  bool secure_pad = false;
  std::uint8_t wp_pin = WP_PIN_DISABLED;
  std::uint8_t clk_drv = 0, q_drv = 0, d_drv = 0, cs_drv = 0, hd_drv = 0, wp_drv = 0;
  bool append_digest = true;
  // Bytes 12-13: the chip the image is for (the family's image chip id; saving always writes
  // the family's). Families whose boot ROM checks it also keep the chip revision bounds in
  // bytes 14-18; for the others all of bytes 12-22 are reserved.
  std::uint16_t chip_id = 0;
  // Loaded images with the digest flag: the 32 bytes after the checksum (fewer if the file
  // ends) and the digest computed over the image through the checksum byte.
  std::optional<Bytes> stored_digest;
  std::optional<Digest> calc_digest;

  const ChipFamily& ROM_LOADER() const override;
  // The input name less its extension, then ".bin".
  std::string default_output_name(const std::string& input_file) const override;
  std::vector<ImageOutputFile> build(const std::string& name) const override;

  bool is_flash_addr(std::uint32_t addr) const;
  void warn_if_unusual_segment(std::uint32_t, std::size_t, bool) const override {}

  void load_extended_header(ImageReader& file);
  void save_extended_header(ImageWriter& file) const;
  std::optional<std::uint8_t> save_flash_segment(ImageWriter& file, ImageSegment& segment,
                                                 std::optional<std::uint8_t> checksum) const;
  // Bytes of padding record data needed before `segment` so that its data lands at a file
  // offset congruent to its address modulo 64 KiB.
  static std::uint32_t get_alignment_data_needed(const ImageSegment& segment, const ImageWriter& file);

 private:
  const ChipFamily* family_;
};

}  // namespace tovask
