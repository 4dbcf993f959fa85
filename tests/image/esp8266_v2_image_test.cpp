// The ESP8266 version 2 image: the IROM record up front, the body behind a second header, the
// CRC trailer; loading with its warnings.

#include <gtest/gtest.h>

#include "engine/image/esp8266_v2_firmware_image.h"
#include "engine/image/load_firmware_image.h"
#include "tests/image/image_layout.h"
#include "tests/image/image_test_support.h"
#include "tests/support/capture_output.h"

namespace tovask {
namespace {

using test::add;
using test::filled;

// Builds a version 2 image with the IRAM segment at 0x40100000, an IROM segment at 0x40201010 of
// the given length and a DRAM segment, and returns the bytes of the first built file; the flash
// mode, size/freq byte and entrypoint are chosen so each shows up at a known header position.
Bytes v2_file(std::size_t irom_len) {
  ESP8266V2FirmwareImage image;
  image.flash_mode = 3;
  image.flash_size_freq = 0x4F;
  image.entrypoint = 0x40100010;
  add(image, 0x40100000, filled(12, 10));
  add(image, 0x40201010, filled(irom_len, 100));
  add(image, 0x3FFE8000, filled(8, 50));
  return image.build("a.bin").front().data;
}

TEST(Esp8266V2Image, LayoutIromPaddedToSixteenChecksumWithoutIromAndCrcTrailer) {
  const Bytes file = v2_file(20);  // 20 bytes of IROM: held as 20, written padded to 32
  // First header: 0xEA magic, a "segment" count of 4, then flash mode 3, the 0x4F size/freq byte
  // and the entrypoint 0x40100010 in little-endian order.
  EXPECT_EQ(test::slice(file, 0, 8), (Bytes{0xEA, 4, 3, 0x4F, 0x10, 0x00, 0x10, 0x40}));
  // The IROM record follows the 8-byte first header on its own and is walked as a single record
  // with load address zero.
  auto irom = test::walk_records(file, 8, 1);
  EXPECT_EQ(irom.records[0].addr, 0u);
  Bytes expected_irom = filled(20, 100);
  expected_irom.resize(32, 0);
  EXPECT_EQ(irom.records[0].data, expected_irom);
  // The second header starts after the first header (8), the IROM record header (8) and the 32
  // padded IROM bytes.
  const std::size_t second = 16 + 32;
  EXPECT_EQ(test::slice(file, second, second + 8), (Bytes{0xE9, 2, 3, 0x4F, 0x10, 0x00, 0x10, 0x40}));
  auto body = test::walk_records(file, second + 8, 2);
  // Only the two body records feed the XOR checksum; the IROM record stays out of it.
  const std::size_t checksum_at = test::checksum_position(body.end);
  ASSERT_EQ(file.size(), checksum_at + 1 + 4);
  EXPECT_EQ(file[checksum_at], test::xor_checksum(body.records));
  // The CRC trailer covers the whole file up to and including the checksum byte, so it is the last
  // thing to be computed.
  EXPECT_EQ(get_u32le(file, checksum_at + 1), test::folded_crc32(test::slice(file, 0, checksum_at + 1)));
}

// Loading with "auto" must pick version 2 from the bytes alone and print nothing.
TEST(Esp8266V2Image, LoadsBackWithTheIromRecordFirstAtAddressZero) {
  const Bytes file = v2_file(20);
  testing::CaptureOutput out;
  auto image = LoadFirmwareImage("auto", file, "a.bin");
  EXPECT_EQ(out.text(), "");
  EXPECT_EQ(image->version, 2);
  ASSERT_EQ(image->segments.size(), 3u);
  // The loaded IROM segment keeps its padded length (0x20 for 20 bytes) and its file offset 8 just
  // past the first header.
  EXPECT_EQ(image->segments[0]->repr(), "len 0x00020 load 0x00000000 file_offs 0x00000008");
  EXPECT_FALSE(image->segments[0]->include_in_checksum);
  // 56 is the second header's start (16 + 32 = 48) plus its 8 bytes, i.e. where the first body
  // record's header sits.
  EXPECT_EQ(image->segments[1]->file_offs, 56u);
  EXPECT_EQ(image->checksum, image->calculate_checksum());
  EXPECT_EQ(image->flash_mode, 3);
  EXPECT_EQ(image->entrypoint, 0x40100010u);
}

// With 16 bytes of IROM no padding is needed, so the second header sits at 16 + 16 = 32; bytes 2,
// 3 and 4 of it are the flash mode, the size/freq byte and the low byte of the entrypoint (0x10
// becomes 0x14).
TEST(Esp8266V2Image, HeaderDisagreementsAreWarnedAboutAndTheSecondHeaderWins) {
  Bytes file = v2_file(16);
  const std::size_t second = 16 + 16;
  file[1] = 3;
  file[second + 2] = 2;
  file[second + 3] = 0x20;
  file[second + 4] = 0x14;
  testing::CaptureOutput out;
  auto image = LoadFirmwareImage("auto", file, "a.bin");
  EXPECT_EQ(out.text(),
            "Warning: V2 header has unexpected \"segment\" count 3 (usually 4)\n"
            "WARNING: Flash mode value in first header (0x03) disagrees with second (0x02). Using second value.\n"
            "WARNING: Flash size/freq value in first header (0x4f) disagrees with second (0x20). Using second value.\n"
            "WARNING: Entrypoint address in first header (0x40100010) disagrees with second header (0x40100014). "
            "Using second value.\n");
  EXPECT_EQ(image->flash_mode, 2);
  EXPECT_EQ(image->flash_size_freq, 0x20);
  EXPECT_EQ(image->entrypoint, 0x40100014u);
  // The altered count in the first header does not change how many segments are loaded: the IROM
  // record plus the two body records.
  EXPECT_EQ(image->segments.size(), 3u);
}

// With only an IRAM segment there is no IROM record, so the second header (0xE9, count 1) takes
// offset 8 straight away, and loading such a file ends in a fatal error.
TEST(Esp8266V2Image, WithoutIromTheSecondHeaderFollowsAtOnceAndDoesNotLoadBack) {
  ESP8266V2FirmwareImage image;
  add(image, 0x40100000, filled(8));
  const Bytes file = image.build("b.bin").front().data;
  EXPECT_EQ(file[8], 0xE9);
  EXPECT_EQ(file[9], 1);
  EXPECT_NE(test::fatal_message([&] { LoadFirmwareImage("auto", file, "b.bin"); }), "");
}

}  // namespace
}  // namespace tovask
