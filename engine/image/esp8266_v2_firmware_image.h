#pragma once
// The ESP8266 version 2 image, read by a second-stage bootloader: one file with the code run
// from flash first, then a version 1 style body, then a CRC trailer.

#include "engine/image/base_firmware_image.h"

namespace tovask {

class ESP8266V2FirmwareImage : public BaseFirmwareImage {
 public:
  static constexpr std::uint8_t IMAGE_V2_MAGIC = 0xEA;
  // What the first header's count byte holds.
  static constexpr std::uint8_t IMAGE_V2_SEGMENT = 4;

  ESP8266V2FirmwareImage() { version = 2; }
  // Loads an image from `file`, positioned at its first byte. The IROM record becomes the first
  // segment, at address 0 and outside the checksum.
  explicit ESP8266V2FirmwareImage(ImageReader& file);

  const ChipFamily& ROM_LOADER() const override;
  // The input name less its extension, then "-0x%05x.bin" with the code's flash sector.
  std::string default_output_name(const std::string& input_file) const override;
  std::vector<ImageOutputFile> build(const std::string& name) const override;
};

}  // namespace tovask
