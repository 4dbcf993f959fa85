// Damaged inputs, made from valid ones with fixed seeds: every load either succeeds or fails
// with an error naming the fault (a FatalError, or the one general error of the ESP32 digest
// flag), never anything else; whatever loads can be saved again.

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>

#include "engine/common/file_io.h"
#include "engine/image/elf_file.h"
#include "engine/image/esp32_firmware_image.h"
#include "engine/image/esp8266_rom_firmware_image.h"
#include "engine/image/esp8266_v2_firmware_image.h"
#include "engine/image/load_firmware_image.h"
#include "tests/image/image_test_support.h"
#include "tests/support/capture_output.h"

namespace tovask {
namespace {

using test::add;
using test::filled;

// Returns a copy of b with one of four kinds of damage, chosen uniformly by rng.
Bytes damaged(Bytes b, std::mt19937& rng) {
  std::uniform_int_distribution<int> kind(0, 3);
  switch (kind(rng)) {
    case 0:  // cut short
      // The new length may be anything from 0 up to the full size, so the file may also come back
      // empty or unchanged.
      b.resize(std::uniform_int_distribution<std::size_t>(0, b.size())(rng));
      break;
    case 1:  // a few random bytes
      for (int i = 0; i < 4 && !b.empty(); ++i) {
        b[std::uniform_int_distribution<std::size_t>(0, b.size() - 1)(rng)] =
            static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0, 255)(rng));
      }
      break;
    case 2:  // a header field set to an extreme value
      if (b.size() >= 8) {
        // A 4-byte-aligned word among the first size / 4 words; with at least 8 bytes there are at
        // least two words to choose from.
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, b.size() / 4 - 1)(rng) * 4;
        const std::uint32_t v = std::uniform_int_distribution<int>(0, 1)(rng) ? 0xFFFFFFFFu : 0x7FFFFFF0u;
        for (int i = 0; i < 4 && at + static_cast<std::size_t>(i) < b.size(); ++i) {
          // The value is written in little-endian order, as the image fields are.
          b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
        }
      }
      break;
    default:  // a byte in the first 64 (headers) changed
      if (!b.empty()) {
        b[std::uniform_int_distribution<std::size_t>(0, std::min<std::size_t>(63, b.size() - 1))(rng)] ^=
            static_cast<std::uint8_t>(std::uniform_int_distribution<int>(1, 255)(rng));
      }
  }
  return b;
}

// One saved file for each format: the version 1 main file, the version 2 file and the ESP32 file.
std::vector<Bytes> valid_images() {
  ESP8266ROMFirmwareImage v1;
  add(v1, 0x40100000, filled(40));
  add(v1, 0x3FFE8000, filled(13));
  ESP8266V2FirmwareImage v2;
  add(v2, 0x40201010, filled(30));
  add(v2, 0x40100000, filled(8));
  ESP32FirmwareImage esp32;
  add(esp32, 0x400D0018, filled(40));
  add(esp32, 0x3F400020, filled(20));
  add(esp32, 0x40080000, filled(100));
  return {v1.build("a-").back().data, v2.build("b").front().data, esp32.build("c").front().data};
}

TEST(MalformedInput, ImagesFailOnlyWithErrorsNamingTheFault) {
  testing::CaptureOutput quiet;
  // A fixed seed makes every run damage the inputs in the same way.
  std::mt19937 rng(20261215);
  const auto images = valid_images();
  for (int round = 0; round < 3000; ++round) {
    const Bytes& original = images[static_cast<std::size_t>(round) % images.size()];
    const Bytes input = damaged(original, rng);
    // Each input is loaded both by auto detection and forced into the ESP32 format.
    for (const char* chip : {"auto", "esp32"}) {
      try {
        auto image = LoadFirmwareImage(chip, input, "fuzz.bin");
        // Whatever loads must also be saved again without error.
        image->build("out");
      } catch (const FatalError&) {
      } catch (const std::runtime_error& e) {
        // rfind with position 0 checks that the message starts with the digest-flag prefix; any
        // other runtime_error fails the test, and any other exception type escapes the loop.
        EXPECT_EQ(std::string(e.what()).rfind("Invalid value for append_digest field", 0), 0u) << e.what();
      }
    }
  }
}

TEST(MalformedInput, ElfFilesFailOnlyWithFatalErrors) {
  if (std::string(TOVASK_IMAGE_SAMPLES).empty()) GTEST_SKIP() << "no compiled sample programs";
  testing::CaptureOutput quiet;
  const Bytes original = read_file(std::string(TOVASK_IMAGE_SAMPLES) + "/sample-esp32.elf");
  std::mt19937 rng(151226);
  for (int round = 0; round < 3000; ++round) {
    const Bytes input = damaged(original, rng);
    try {
      ELFFile elf(input, "fuzz.elf");
      ESP32FirmwareImage image;
      // Each ELF section is cloned into a segment, so parsing and saving both meet the damaged
      // data; only FatalError is caught.
      for (const ELFSection& s : elf.sections) image.segments.push_back(s.clone());
      image.build("out");
    } catch (const FatalError&) {
    }
  }
}

}  // namespace
}  // namespace tovask
