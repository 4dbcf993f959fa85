#pragma once
// The ESP8266 version 1 image, which the ROM loads itself: a main file at flash offset 0 and,
// when there is code run from flash, a second file with that code alone.

#include "engine/image/base_firmware_image.h"

namespace tovask {

class ESP8266ROMFirmwareImage : public BaseFirmwareImage {
 public:
  ESP8266ROMFirmwareImage() = default;
  // Loads an image from `file`, positioned at its magic byte.
  explicit ESP8266ROMFirmwareImage(ImageReader& file);

  const ChipFamily& ROM_LOADER() const override;
  // A prefix: the input name and "-".
  std::string default_output_name(const std::string& input_file) const override;
  // `name` + "0x%05x.bin" with the code's flash offset (when there is an IROM segment), then
  // `name` + "0x00000.bin".
  std::vector<ImageOutputFile> build(const std::string& name) const override;
};

}  // namespace tovask
