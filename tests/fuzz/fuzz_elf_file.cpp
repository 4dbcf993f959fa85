// The ELF reader on arbitrary files, followed by what elf2image does with the sections it
// found, for both chip families' image formats.
//
// A read either succeeds or ends with the engine's FatalError naming the fault; an image made
// from what was read either builds or is refused with a FatalError.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/image/elf_file.h"
#include "engine/image/esp32_firmware_image.h"
#include "engine/image/esp8266_rom_firmware_image.h"
#include "engine/image/esp8266_v2_firmware_image.h"
#include "engine/loader/errors.h"
#include "fuzz/null_output.h"

namespace {

void build_from(const tovask::ELFFile& elf, tovask::BaseFirmwareImage& image) {
  image.entrypoint = elf.entrypoint;
  for (const tovask::ELFSection& section : elf.sections) image.segments.push_back(section.clone());
  try {
    image.verify();
    (void)image.build("fuzz-out.bin");
  } catch (const tovask::FatalError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  tovask::fuzz::silence_output();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<tovask::ELFFile> elf;
  try {
    elf = std::make_unique<tovask::ELFFile>(tovask::ByteView(data, size), "fuzz.elf");
  } catch (const tovask::FatalError&) {
    return 0;
  }
  for (const auto& section : elf->sections) (void)section.repr();
  tovask::ESP8266ROMFirmwareImage v1;
  build_from(*elf, v1);
  tovask::ESP8266V2FirmwareImage v2;
  build_from(*elf, v2);
  tovask::ESP32FirmwareImage esp32;
  build_from(*elf, esp32);
  return 0;
}
