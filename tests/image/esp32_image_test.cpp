// The ESP32 image: placement of flash-mapped segments, padding records cut from RAM segments,
// the 36-byte rule, secure padding, the extended header and digest, and loading.

#include <gtest/gtest.h>

#include <stdexcept>

#include <fmt/printf.h>

#include "engine/image/esp32_firmware_image.h"
#include "engine/image/load_firmware_image.h"
#include "tests/image/image_layout.h"
#include "tests/image/image_test_support.h"
#include "tests/support/capture_output.h"

namespace tovask {
namespace {

using test::add;
using test::fatal_message;
using test::filled;

struct Esp32File {
  Bytes bytes;
  test::RecordWalk walk;
  std::size_t checksum_at;
};

// Walks a saved image independently and checks what holds for every one.
Esp32File read_back(const Bytes& bytes) {
  Esp32File f{bytes, test::walk_records(bytes, 24, bytes.at(1)), 0};
  f.checksum_at = test::checksum_position(f.walk.end);
  EXPECT_EQ(bytes[f.checksum_at], test::xor_checksum(f.walk.records));
  if (bytes[23] == 1) {
    EXPECT_EQ(bytes.size(), f.checksum_at + 1 + 32);
    EXPECT_EQ(test::slice(bytes, f.checksum_at + 1, bytes.size()), test::sha256_of(test::slice(bytes, 0, f.checksum_at + 1)));
  } else {
    EXPECT_EQ(bytes.size(), f.checksum_at + 1);
  }
  for (const auto& r : f.walk.records) {
    const bool flash = (r.addr >= 0x400D0000 && r.addr < 0x40400000) || (r.addr >= 0x3F400000 && r.addr < 0x3F800000);
    if (flash) {
      EXPECT_EQ((r.header_offs + 8) % 0x10000, r.addr % 0x10000) << std::hex << r.addr;
    }
  }
  return f;
}

TEST(Esp32Image, FlashSegmentsSitAtTheirPageOffsetWithGapsFilledFromRamSegments) {
  ESP32FirmwareImage image;
  image.entrypoint = 0x40080004;
  add(image, 0x400D0018, filled(0x40, 1));      // IROM
  add(image, 0x3FFB0000, filled(0x2000, 7));    // DRAM: fills the gap, cut into pieces
  add(image, 0x3F400020, filled(0x30, 3));      // DROM, sorted before IROM
  add(image, 0x40080000, filled(0x100, 9));     // IRAM
  const Esp32File f = read_back(image.build("x.bin").front().data);
  std::vector<std::uint32_t> addrs;
  for (const auto& r : f.walk.records) addrs.push_back(r.addr);
  // DROM first (already aligned at 0x18 + 8), the RAM segments as padding pieces, then zeros,
  // then IROM, and nothing of RAM is left over.
  ASSERT_GE(addrs.size(), 4u);
  EXPECT_EQ(addrs.front(), 0x3F400020u);
  EXPECT_EQ(addrs[1], 0x3FFB0000u);
  EXPECT_EQ(addrs.back(), 0x400D0018u);
  std::size_t ram_bytes = 0;
  for (const auto& r : f.walk.records)
    if (r.addr >= 0x3FFB0000 && r.addr < 0x3FFC0000) ram_bytes += r.data.size();
  EXPECT_EQ(ram_bytes, 0x2000u);
  EXPECT_EQ(f.bytes[1], addrs.size());
  // The image's own segments are untouched by saving, and a second save gives the same file.
  EXPECT_EQ(image.segments[1]->data.size(), 0x2000u);
  EXPECT_EQ(image.build("x.bin").front().data, f.bytes);
}

TEST(Esp32Image, PaddingOfOneToEightBytesIsAlwaysAZeroRecordEvenWithRamLeft) {
  for (std::uint32_t need : {1u, 4u, 8u}) {
    ESP32FirmwareImage image;
    // DROM data from 0x20 to 0x1FFF0: the next record starts 16 bytes before a page ends, so
    // IROM data `need` bytes past a page start needs `need` bytes of padding data.
    add(image, 0x3F400020, Bytes(0x1FFF0 - 0x20, 0x33));
    add(image, 0x400D0000 + need, filled(8));
    add(image, 0x40080000, filled(64));
    const Esp32File f = read_back(image.build("x.bin").front().data);
    ASSERT_EQ(f.walk.records.size(), 4u) << need;
    EXPECT_EQ(f.walk.records[1].addr, 0u) << need;
    EXPECT_EQ(f.walk.records[1].data, Bytes(need, 0)) << need;
    EXPECT_EQ(f.walk.records[2].addr, 0x400D0000u + need);
    EXPECT_EQ(f.walk.records[3].addr, 0x40080000u);
    EXPECT_EQ(f.walk.records[3].data.size(), 64u);
  }
}

TEST(Esp32Image, FlashRecordEndingJustPastAPageIsStretchedToThirtySixBytesIntoIt) {
  // DROM data at 0x20; a length that makes the record end 0..35 bytes past 0x10000 grows to end at 0x10024.
  for (std::uint32_t past : {0u, 1u, 35u}) {
    ESP32FirmwareImage image;
    image.append_digest = false;
    add(image, 0x3F400020, Bytes(0x10000 - 0x20 + past, 0x5A));
    const Esp32File f = read_back(image.build("x.bin").front().data);
    EXPECT_EQ(f.walk.end, 0x10024u) << past;
    EXPECT_EQ(f.walk.records[0].data.size(), 0x10000u - 0x20 + 0x24) << past;
  }
  ESP32FirmwareImage not_stretched;
  add(not_stretched, 0x3F400020, Bytes(0x10000 - 0x20 + 36, 0x5A));
  EXPECT_EQ(read_back(not_stretched.build("x.bin").front().data).walk.end, 0x10024u);
}

TEST(Esp32Image, TwoFlashSegmentsInOnePageCannotBeSaved) {
  ESP32FirmwareImage image;
  add(image, 0x400DFFFC, filled(4));
  add(image, 0x400D0000, filled(4));
  EXPECT_EQ(fatal_message([&] { image.build("x.bin"); }),
            "Segment loaded at 0x400dfffc lands in same 64KB flash mapping as segment loaded at 0x400d0000. Can't "
            "generate binary. Suggest changing linker script or ELF to merge sections.");
}

TEST(Esp32Image, SecurePadEndsTheImagePlus112BytesOnAPageBoundary) {
  for (std::size_t ram_len : {4u, 0x100u, 0xFF50u, 0xFF58u}) {
    ESP32FirmwareImage image;
    image.secure_pad = true;
    add(image, 0x40080000, Bytes(ram_len, 1));
    const Esp32File f = read_back(image.build("x.bin").front().data);
    EXPECT_EQ((f.checksum_at + 1 + 112) % 0x10000, 0u) << ram_len;
    EXPECT_EQ(f.walk.records.back().addr, 0u);
  }
  ESP32FirmwareImage without_digest;
  without_digest.secure_pad = true;
  without_digest.append_digest = false;
  EXPECT_EQ(fatal_message([&] { without_digest.build("x.bin"); }),
            "secure_pad only applies if a SHA-256 digest is also appended to the image");
}

TEST(Esp32Image, ExtendedHeaderAndDigestFlagRoundTrip) {
  ESP32FirmwareImage image;
  image.append_digest = false;
  image.wp_pin = 7;
  image.clk_drv = 1, image.q_drv = 2, image.d_drv = 3, image.cs_drv = 0x1F, image.hd_drv = 5, image.wp_drv = 6;
  add(image, 0x40080000, filled(8));
  const Bytes file = image.build("x.bin").front().data;
  EXPECT_EQ(test::slice(file, 8, 24), (Bytes{7, 0x21, 0xF3, 0x65, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  read_back(file);
  auto loaded = LoadFirmwareImage("esp32", file, "x.bin");
  const auto& esp32 = dynamic_cast<const ESP32FirmwareImage&>(*loaded);
  EXPECT_FALSE(esp32.append_digest);
  EXPECT_FALSE(esp32.calc_digest);
  EXPECT_EQ(esp32.cs_drv, 0xF);
  EXPECT_EQ(esp32.wp_drv, 6);
}

TEST(Esp32Image, LoadChecksTheDigestFlagAndWarnsOfReservedBytes) {
  ESP32FirmwareImage image;
  add(image, 0x40080000, filled(8));
  Bytes file = image.build("x.bin").front().data;
  {
    auto loaded = LoadFirmwareImage("esp32", file, "x.bin");
    const auto& esp32 = dynamic_cast<const ESP32FirmwareImage&>(*loaded);
    EXPECT_EQ(*esp32.stored_digest, Bytes(esp32.calc_digest->begin(), esp32.calc_digest->end()));
  }
  Bytes reserved = file;
  reserved[12] = 1;
  testing::CaptureOutput out;
  LoadFirmwareImage("esp32", reserved, "x.bin");
  EXPECT_EQ(out.text(),
            "Warning: some reserved header fields have non-zero values. This image may be from a newer tovask?\n");

  Bytes bad_flag = file;
  bad_flag[23] = 2;
  try {
    LoadFirmwareImage("esp32", bad_flag, "x.bin");
    FAIL() << "no error";
  } catch (const FatalError&) {
    FAIL() << "a general runtime error is expected";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Invalid value for append_digest field (0x02). Should be 0 or 1.");
  }
}

TEST(Esp32Image, PaddingRecordsMayTakeASavedImagePastSixteenRecordsWhichThenDoesNotLoad) {
  // Sixteen segments pass the check before saving; the padding records come on top, as in
  // images already in use.
  ESP32FirmwareImage image;
  for (std::uint32_t i = 0; i < 8; ++i) add(image, 0x3F400100 + 0x10000 * i, filled(4));
  for (std::uint32_t i = 0; i < 8; ++i) add(image, 0x40080000 + 0x100 * i, filled(4));
  image.verify();
  const Bytes file = image.build("x.bin").front().data;
  EXPECT_GT(file[1], 16);
  read_back(file);
  EXPECT_EQ(fatal_message([&] { LoadFirmwareImage("esp32", file, "x.bin"); }),
            fmt::sprintf("Invalid segment count %d (max 16). Usually this indicates a linker script problem.", file[1]));
}

TEST(Esp32Image, MoreThan255RecordsCannotBeSaved) {
  // 210 segments fit the header, but every flash segment past the first needs a padding record.
  ESP32FirmwareImage image;
  for (std::uint32_t i = 0; i < 60; ++i) add(image, 0x3F400100 + 0x10000 * i, filled(4));
  for (std::uint32_t i = 0; i < 50; ++i) add(image, 0x400D0100 + 0x10000 * i, filled(4));
  for (std::uint32_t i = 0; i < 100; ++i) add(image, 0x3FFB0000 + 0x100 * i, filled(4));
  const std::string message = fatal_message([&] { image.build("x.bin"); });
  EXPECT_EQ(message.rfind("Cannot save an image with ", 0), 0u) << message;
  EXPECT_NE(message.find(" segment records: the header holds at most 255"), std::string::npos) << message;
}

}  // namespace
}  // namespace tovask
