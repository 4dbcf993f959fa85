// The firmware image loaders (ESP8266 ROM and version 2 formats, ESP32) on arbitrary files,
// followed by what image_info and a save do with a loaded image.
//
// A load either succeeds or ends with the engine's FatalError naming the fault; the one
// general error a loaded ESP32 image may raise is its digest flag's. Whatever loads can be
// described and built again.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/image/esp32_firmware_image.h"
#include "engine/image/load_firmware_image.h"
#include "engine/loader/errors.h"
#include "fuzz/null_output.h"

namespace {

void describe_and_build(tovask::BaseFirmwareImage& image) {
  for (const auto& segment : image.segments) (void)segment->repr();
  (void)image.calculate_checksum();
  if (const auto* esp32 = dynamic_cast<const tovask::ESP32FirmwareImage*>(&image); esp32 && esp32->append_digest) {
    (void)esp32->calc_digest;
  }
  image.verify();
  (void)image.build("fuzz-out.bin");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  tovask::fuzz::silence_output();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const tovask::ByteView contents(data, size);
  for (const char* chip : {"auto", "esp32"}) {
    try {
      auto image = tovask::LoadFirmwareImage(chip, contents, "fuzz.bin");
      describe_and_build(*image);
    } catch (const tovask::FatalError&) {
    } catch (const std::runtime_error& e) {
      if (!std::string_view(e.what()).starts_with("Invalid value for append_digest field")) throw;
    }
  }
  return 0;
}
