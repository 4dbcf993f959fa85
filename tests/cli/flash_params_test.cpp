/*
 * Checks the flash-parameter steps applied to an image before writing: patching the header's mode
 * byte and its size/frequency byte, keeping an appended SHA-256 digest in step, reading the flash
 * size from the chip, and turning size names into byte counts. Each test builds a chip object over
 * a FakeRom and captures printed output, so both the returned bytes and the exact messages are
 * checked. esp32_image builds a small whole ESP32 image whose checksum and digest are right unless
 * a test asks otherwise.
 */
#include <gtest/gtest.h>

#include "engine/cli/flash_params.h"
#include "engine/image/sha256.h"
#include "engine/loader/chip_esp32.h"
#include "engine/loader/chip_esp8266.h"
#include "engine/loader/errors.h"
#include "support/capture_output.h"
#include "support/expect_fatal.h"
#include "support/fake_rom.h"

namespace tovask {
namespace {

using testing::FakeRom;

ParsedArgs flash_args(const std::string& mode, const std::string& freq, const std::string& size) {
  ParsedArgs args;
  args.flash_mode = mode;
  args.flash_freq = freq;
  args.flash_size = size;
  return args;
}

// A 9-byte header: magic, a fixed second byte, the mode byte, the size/frequency byte, then filler
// bytes that must come back unchanged.
Bytes header(std::uint8_t magic, std::uint8_t mode, std::uint8_t size_freq) {
  return Bytes{magic, 0x03, mode, size_freq, 0x10, 0x20, 0x30, 0x40, 0x55};
}

TEST(UpdateImageFlashParams, PatchesOnlyBootImagesAtTheBootAddress) {
  testing::CaptureOutput out;
  FakeRom rom;
  ESP8266ROM esp8266(rom.port);
  const auto args = flash_args("dio", "keep", "4MB");

  // dio turns byte 2 from 0x00 into 0x02; 4MB turns the high nibble of byte 3 from 0x2 into 0x4
  // while keep leaves the low 0x1, giving 0x41. The message prints bytes 2 and 3 together as
  // 0x0241.
  Bytes patched = _update_image_flash_params(esp8266, 0, args, header(0xE9, 0x00, 0x21));
  EXPECT_EQ(patched, (Bytes{0xE9, 0x03, 0x02, 0x41, 0x10, 0x20, 0x30, 0x40, 0x55}));
  EXPECT_EQ(out.text(), "Flash params set to 0x0241\n");

  out.clear();
  for (const Bytes& unchanged : {header(0xE9, 0x00, 0x21), header(0xEA, 0x00, 0x21), Bytes{0xE9, 0, 0, 0}}) {
    // The valid header is placed at 0x1000, which is not this chip's boot address; the wrong magic
    // 0xEA and the 4-byte image are placed at 0. Each case is therefore refused for one reason
    // only.
    const std::uint32_t address = unchanged.size() == 9 && unchanged[0] == 0xE9 ? 0x1000 : 0;
    EXPECT_EQ(_update_image_flash_params(esp8266, address, args, unchanged), unchanged);
  }
  // Already as requested, or everything kept: no message.
  EXPECT_EQ(_update_image_flash_params(esp8266, 0, args, header(0xE9, 0x02, 0x41)), header(0xE9, 0x02, 0x41));
  EXPECT_EQ(_update_image_flash_params(esp8266, 0, flash_args("keep", "keep", "keep"), header(0xE9, 0x00, 0x21)),
            header(0xE9, 0x00, 0x21));
  EXPECT_EQ(out.text(), "");
}

TEST(UpdateImageFlashParams, Esp32PatchesAtItsBootAddressWithItsOwnSizes) {
  testing::CaptureOutput out;
  FakeRom rom(4);
  ESP32ROM esp32(rom.port);
  // For the ESP32, address 0 is not the boot address, so the header comes back as given; at 0x1000
  // it is patched.
  EXPECT_EQ(_update_image_flash_params(esp32, 0, flash_args("qio", "80m", "4MB"), header(0xE9, 2, 0)),
            header(0xE9, 2, 0));
  EXPECT_EQ(_update_image_flash_params(esp32, 0x1000, flash_args("qio", "80m", "4MB"), header(0xE9, 2, 0)),
            header(0xE9, 0, 0x2F));
  // 512KB is refused for this chip with a fatal error rather than written into the header.
  EXPECT_THROW(_update_image_flash_params(esp32, 0x1000, flash_args("qio", "40m", "512KB"), header(0xE9, 2, 0)),
               FatalError);
  // A mode that came unchecked from the environment is refused clearly.
  EXPECT_THROW(_update_image_flash_params(esp32, 0x1000, flash_args("fast", "40m", "4MB"), header(0xE9, 2, 0)),
               FatalError);
}

// An ESP32 image with one 4-byte segment, its checksum block and, when asked, a digest.
Bytes esp32_image(bool digest_flag, bool digest_right) {
  Bytes image{0xE9, 0x01, 0x00, 0x20, 0x08, 0x00, 0x08, 0x40};  // QIO, 4MB, 40m
  image.resize(24, 0);
  // Byte 23, the last byte of the 24-byte header, is the digest flag.
  image[23] = digest_flag ? 1 : 0;
  // A segment header (load address, then a length of 4, both little-endian) followed by the four
  // data bytes.
  for (int b : {0x00, 0x00, 0xFB, 0x3F, 0x04, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44}) image.push_back(static_cast<std::uint8_t>(b));
  image.resize(48, 0);  // the checksum block ends at 48 bytes
  // The checksum: 0xEF XORed with each segment data byte, kept in the last byte of the padded
  // block.
  image[47] = 0xEF ^ 0x11 ^ 0x22 ^ 0x33 ^ 0x44;
  const auto digest = sha256_digest(image);
  image.insert(image.end(), digest.begin(), digest.end());
  // Flipping one bit of the digest makes it stop matching the first 48 bytes.
  if (!digest_right) image.back() ^= 0x01;
  return image;
}

TEST(UpdateImageFlashParams, AnAppendedDigestFollowsThePatchedHeader) {
  testing::CaptureOutput out;
  FakeRom rom(4);
  ESP32ROM esp32(rom.port);
  const auto args = flash_args("dio", "40m", "4MB");
  Bytes patched = _update_image_flash_params(esp32, 0x1000, args, esp32_image(true, true));
  // 48 image bytes plus a 32-byte digest.
  ASSERT_EQ(patched.size(), 80u);
  EXPECT_EQ(patched[2], 0x02);
  EXPECT_EQ(patched[3], 0x20);
  // The digest must match the patched first 48 bytes, so it was recomputed rather than kept.
  const auto digest = sha256_digest(ByteView(patched).first(48));
  EXPECT_TRUE(std::equal(digest.begin(), digest.end(), patched.begin() + 48));
  EXPECT_NE(out.text().find("digest recomputed"), std::string::npos) << out.text();

  // A digest that was wrong already, or none asked for: only the two header bytes change.
  for (const Bytes& original : {esp32_image(true, false), esp32_image(false, true)}) {
    // Copying the two header bytes from the result into the original shows that every other byte,
    // the digest included, is left alone.
    Bytes result = _update_image_flash_params(esp32, 0x1000, args, original);
    Bytes only_header = original;
    only_header[2] = result[2];
    only_header[3] = result[3];
    EXPECT_EQ(result, only_header);
  }
}

TEST(DetectFlashSize, KnownAndUnknownCapacityCodes) {
  testing::CaptureOutput out;
  FakeRom rom;
  ESP8266ROM esp(rom.port);
  rom.regs[0x60000240] = 0x1640EF;
  ParsedArgs args = flash_args("keep", "keep", "detect");
  detect_flash_size(esp, args);
  EXPECT_EQ(args.flash_size, "4MB");
  EXPECT_EQ(out.text(), "Auto-detected Flash size: 4MB\n");

  out.clear();
  // The message reports 0x19 from bits 16..23 as the size id. No size is known for it, so 4MB is
  // used with a warning.
  rom.regs[0x60000240] = 0x1940EF;
  args.flash_size = "detect";
  detect_flash_size(esp, args);
  EXPECT_EQ(args.flash_size, "4MB");
  EXPECT_EQ(out.text(), "Warning: Could not auto-detect Flash size (FlashID=0x1940ef, SizeID=0x19), defaulting to 4MB\n");

  out.clear();
  args.flash_size = "2MB";
  // When a size is already given, detection must not touch the ROM at all.
  rom.ops.clear();
  detect_flash_size(esp, args);
  EXPECT_TRUE(rom.ops.empty());
}

TEST(FlashSizeBytes, NamesAndUnknowns) {
  EXPECT_EQ(flash_size_bytes("256KB"), 262144u);
  EXPECT_EQ(flash_size_bytes("1MB"), 1048576u);
  // A suffix after the size name leaves the byte count unchanged.
  EXPECT_EQ(flash_size_bytes("4MB-c1"), 4u * 1048576u);
  for (const char* bad : {"detect", "MB", "x1MB", "99999MB"}) {
    EXPECT_THROW(flash_size_bytes(bad), FatalError) << bad;
  }
  EXPECT_FATAL(flash_size_bytes("detect"), "Unknown size detect");
}

}  // namespace
}  // namespace tovask
