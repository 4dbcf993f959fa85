// The image model and the ESP8266 version 1 format: segments, checksum placement, the ELF
// digest window, loading and its failures, and the worked numbers the formats rest on.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/image/elf_section.h"
#include "engine/image/esp32_firmware_image.h"
#include "engine/image/esp8266_crc32.h"
#include "engine/image/esp8266_rom_firmware_image.h"
#include "engine/image/esp8266_v2_firmware_image.h"
#include "engine/image/load_firmware_image.h"
#include "engine/chips/esp32_family.h"
#include "engine/chips/esp8266_family.h"
#include "engine/common/fatal_error.h"
#include "tests/image/image_layout.h"
#include "tests/image/image_test_support.h"
#include "tests/support/capture_output.h"

namespace tovask {
namespace {

using test::checksum_position;
using test::walk_records;
using test::xor_checksum;

using test::add;
using test::fatal_message;
using test::filled;

// ---- worked numbers -----------------------------------------------------------------------

TEST(ImageWorkedNumbers, Esp8266Crc32) {
  // Each case pairs an input with the value esp8266_crc32 must give; the empty input gives 1,
  // which matches the folding in image_layout.h, where zlib's CRC of no bytes is 0 and a result
  // with its top bit clear is raised by one.
  struct Case {
    std::string data;
    std::uint32_t crc;
  } cases[] = {{"abc", 0x352441C3}, {"123456789", 0x340BC6D9}, {"", 0x00000001}};
  for (const auto& c : cases) EXPECT_EQ(esp8266_crc32(to_bytes(c.data)), c.crc) << c.data;
}

// Checks how much padding get_alignment_data_needed asks for so that a segment's data lands at the
// same offset within a 64 KiB page as its address.
TEST(ImageWorkedNumbers, Esp32AlignmentAmount) {
  struct Case {
    std::size_t pos;
    std::uint32_t addr;
    std::uint32_t pad;
  } cases[] = {
      {0x18, 0x400D0120, 0x100F8},  // not reduced modulo 64 KiB: a whole extra page
      {0x18, 0x400D0020, 0x0},      // data would already start at 0x20
      {0x100, 0x400D0020, 0xFF10},  // past the offset in the page: into the next page
      {0xFFF0, 0x3F400004, 0x4},    // a small amount, 4 bytes past the page start
      {0xFFFA, 0x3F400004, 0xFFFA},  // less than the record header: wraps to the next page
      {0x10, 0x400D0010, 0xFFF0},   // 0x10000 - 0x10 + 8 - 8
  };
  for (const auto& c : cases) {
    ImageWriter file;
    // The writer is filled with pos zero bytes so that its position is pos when the padding is
    // asked for.
    file.write_zeros(c.pos);
    const std::uint32_t pad = ESP32FirmwareImage::get_alignment_data_needed(ImageSegment(c.addr, {}), file);
    EXPECT_EQ(pad, c.pad) << std::hex << c.pos << " " << c.addr;
    // With no padding there is no padding record, so the two-header sum below does not apply; in
    // the second case the data already starts at 0x18 + 8 = 0x20.
    if (pad != 0) {
      // Padding record header, padding, then the segment's own header: for pos 0x100 and pad
      // 0xFF10, 0x100 + 8 + 0xFF10 + 8 = 0x10020, and 0x10020 % 0x10000 equals 0x400D0020 %
      // 0x10000.
      EXPECT_EQ((c.pos + 8 + pad + 8) % 0x10000, c.addr % 0x10000);
    }
  }
}

TEST(ImageWorkedNumbers, ChecksumIsTheLastByteOfASixteenByteBlock) {
  struct Case {
    // The 8-byte image header and the 8-byte record header come before the data.
    std::size_t data_len;  // one segment at address 0: the records end at 16 + data_len
    std::size_t zeros;     // zero bytes between the records and the checksum
  } cases[] = {{0, 15}, {16, 15}, {15, 0}, {1, 14}, {31, 0}};
  for (const auto& c : cases) {
    ESP8266ROMFirmwareImage image;
    add(image, 0, filled(c.data_len));
    // With a single segment at address 0 there is only one output file, so back() is the main one.
    const Bytes file = image.build("x-").back().data;
    const std::size_t end = 16 + c.data_len;
    ASSERT_EQ(file.size(), end + c.zeros + 1) << c.data_len;
    // For data_len 1 the records end at 17, and 17 | 15 = 31, so the 14 bytes at 17..30 are zeros
    // and the checksum is byte 31; for data_len 15 the records end at 31 itself and no zeros are
    // written.
    EXPECT_EQ(checksum_position(end), file.size() - 1);
    EXPECT_EQ(Bytes(file.begin() + static_cast<std::ptrdiff_t>(end), file.end() - 1), Bytes(c.zeros, 0));
    // The one record is walked from offset 8, just past the image header.
    EXPECT_EQ(file.back(), xor_checksum(walk_records(file, 8, 1).records));
  }
}

// Default names for each format: ESP32 replaces only a trailing extension and otherwise appends
// .bin, and version 1 appends a dash so that the name becomes a prefix for build.
TEST(ImageWorkedNumbers, OutputNames) {
  ESP8266ROMFirmwareImage v1;
  ESP8266V2FirmwareImage v2;
  add(v2, 0x40201010, filled(4));  // 16 bytes past the first 4 KiB sector of the IROM range
  ESP8266V2FirmwareImage v2_without_irom;
  ESP32FirmwareImage esp32;
  struct Case {
    // A reference to the base class, so each case calls default_output_name through
    // BaseFirmwareImage; the images are declared above so that they outlive the cases.
    const BaseFirmwareImage& image;
    std::string input, output;
  } cases[] = {
      {v1, "app.elf", "app.elf-"},
      {v2, "app.elf", "app-0x01000.bin"},
      {v2_without_irom, "build/app.elf", "build/app-0x00000.bin"},
      {esp32, "app.elf", "app.bin"},
      {esp32, "dir.d/app", "dir.d/app.bin"},
      {esp32, "dir/.hidden", "dir/.hidden.bin"},
      {esp32, "a.b.elf", "a.b.bin"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.image.default_output_name(c.input), c.output) << c.input;

  add(v1, 0x40210000, filled(4));
  add(v1, 0x3FFE8000, filled(4));
  // The IROM file comes first, named with 0x10000 for the segment at 0x40210000, and the main file
  // last, named with 0x00000.
  const auto files = v1.build("app.elf-");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "app.elf-0x10000.bin");
  EXPECT_EQ(files[1].name, "app.elf-0x00000.bin");
}

// ---- segments ----------------------------------------------------------------------------

TEST(ImageSegment, DataAtANonZeroAddressIsPaddedToFourBytes) {
  // held is the data length kept after construction: at a non-zero address 5 bytes become 8, 8
  // stay 8 and 0 stay 0, while at address 0 no padding is added.
  struct Case {
    std::uint32_t addr;
    std::size_t len, held;
  } cases[] = {{0x40100000, 5, 8}, {0x40100000, 8, 8}, {0x40100000, 0, 0}, {0, 5, 5}, {0, 7, 7}};
  for (const auto& c : cases) {
    ImageSegment s(c.addr, filled(c.len));
    EXPECT_EQ(s.data.size(), c.held) << c.addr << " " << c.len;
    // The padding added to the data is all zero bytes.
    EXPECT_EQ(Bytes(s.data.begin() + static_cast<std::ptrdiff_t>(c.len), s.data.end()), Bytes(c.held - c.len, 0));
  }
  // Moving a segment to a non-zero address pads it as if it had been built there; moving it to
  // address 0 does not.
  EXPECT_EQ(ImageSegment(0, filled(5)).copy_with_new_addr(0x3FFE8000).data.size(), 8u);
  EXPECT_EQ(ImageSegment(0, filled(5)).copy_with_new_addr(0).data.size(), 5u);
  // The third constructor argument is the file offset; the copy does not keep the 123, and it
  // reads back as 0.
  EXPECT_EQ(ImageSegment(0x3FFE8000, filled(4), 123).copy_with_new_addr(0).file_offs, 0u);
}

TEST(ImageSegment, SplitKeepsTheKindAndMovesTheAddress) {
  ELFSection section(".data", 0x3FFE8000, filled(12));
  section.file_offs = 40;
  // The head takes the first 5 bytes at the old address; the section keeps the rest, its address
  // moves on by 5 and both lose the file offset.
  auto head = section.split_image(5);
  EXPECT_EQ(head->addr, 0x3FFE8000u);
  EXPECT_EQ(head->data, filled(5));
  EXPECT_FALSE(head->file_offs);
  EXPECT_EQ(head->repr(), ".data len 0x00005 load 0x3ffe8000");
  EXPECT_EQ(section.addr, 0x3FFE8005u);
  // filled(7, 6) is bytes 6..12, the continuation of the original 1..12.
  EXPECT_EQ(section.data, filled(7, 6));
  EXPECT_FALSE(section.file_offs);

  auto rest = section.split_image(100);  // more than is left: all of it, address still grows
  EXPECT_EQ(rest->data.size(), 7u);
  EXPECT_TRUE(section.data.empty());
  // The address grows by the 100 asked for, not by the 7 bytes actually taken.
  EXPECT_EQ(section.addr, 0x3FFE8005u + 100);
}

TEST(ImageSegment, PrintedForm) {
  // 0x123 bytes at a non-zero address are padded to the next multiple of four, 0x124; the length
  // is printed with five hex digits and the address with eight.
  EXPECT_EQ(ImageSegment(0x40100000, filled(0x123)).repr(), "len 0x00124 load 0x40100000");
  // The file offset appears in the printed form when one was given.
  EXPECT_EQ(ImageSegment(0, filled(3), 8).repr(), "len 0x00003 load 0x00000000 file_offs 0x00000008");
}

// ---- version 1 ----------------------------------------------------------------------------

TEST(Esp8266V1Image, SavesTheIromFileAndTheMainFileAndLoadsBack) {
  ESP8266ROMFirmwareImage image;
  image.entrypoint = 0x40100004;
  image.flash_mode = 2;
  image.flash_size_freq = 0x2F;
  add(image, 0x40100000, filled(10));
  add(image, 0x40210000, filled(20, 50));  // IROM: its own file, never in the main one
  add(image, 0x3FFE8000, filled(7, 90));
  const auto files = image.build("out-");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "out-0x10000.bin");
  EXPECT_EQ(files[0].data, filled(20, 50));

  const Bytes& main = files[1].data;
  // Magic 0xE9, 2 records (the IROM segment is not counted), flash mode 2, size and frequency
  // 0x2F, then the entry point 0x40100004 in little-endian order.
  EXPECT_EQ(test::slice(main, 0, 8), (Bytes{0xE9, 2, 2, 0x2F, 0x04, 0x00, 0x10, 0x40}));
  auto walk = walk_records(main, 8, 2);
  EXPECT_EQ(walk.records[0].addr, 0x40100000u);
  EXPECT_EQ(walk.records[1].addr, 0x3FFE8000u);
  // The 7 bytes at a non-zero address are saved padded to 8.
  EXPECT_EQ(walk.records[1].data.size(), 8u);
  EXPECT_EQ(main.size(), checksum_position(walk.end) + 1);
  EXPECT_EQ(main.back(), xor_checksum(walk.records));

  auto loaded = LoadFirmwareImage("auto", main, "out-0x00000.bin");
  EXPECT_EQ(loaded->version, 1);
  EXPECT_EQ(loaded->entrypoint, 0x40100004u);
  EXPECT_EQ(loaded->flash_mode, 2);
  EXPECT_EQ(loaded->flash_size_freq, 0x2F);
  ASSERT_EQ(loaded->segments.size(), 2u);
  EXPECT_EQ(loaded->segments[0]->file_offs, 8u);
  // Loaded file offsets point at record headers: the second comes after the first's 8-byte header
  // and its 10 bytes padded to 12, so 8 + 8 + 12 = 28.
  EXPECT_EQ(loaded->segments[1]->file_offs, 8u + 8 + 12);
  EXPECT_EQ(loaded->checksum, loaded->calculate_checksum());
}

TEST(Esp8266V1Image, WithoutIromOnlyTheMainFile) {
  ESP8266ROMFirmwareImage image;
  add(image, 0x40100000, filled(4));
  const auto files = image.build("x-");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, "x-0x00000.bin");
}

TEST(Esp8266V1Image, OddSegmentReadAtNonZeroAddressIsHeldPaddedWithTheChecksumUnchanged) {
  // Hand-written so that the records keep an odd length of 5, which a save would pad.
  Bytes file{0xE9, 2, 0, 0, 0, 0, 0, 0};
  for (std::uint32_t addr : {0x3FFE8000u, 0u}) {
    put_u32le(file, addr);
    put_u32le(file, 5);
    append(file, filled(5));
  }
  // XOR checksum of the two 5-byte records as stored, seeded with 0xEF; zero padding does not
  // change a XOR, so the padded data held after loading gives the same value.
  std::uint8_t chk = 0xEF;
  for (int i = 0; i < 2; ++i)
    for (auto b : filled(5)) chk ^= b;
  // The records end at 8 + 2 * (8 + 5) = 34, and 34 | 15 = 47, so zeros fill 34..46 and the
  // checksum goes at 47.
  file.resize(checksum_position(file.size()), 0);
  file.push_back(chk);
  auto image = LoadFirmwareImage("esp8266", file, "odd.bin");
  EXPECT_EQ(image->segments[0]->data.size(), 8u);
  EXPECT_EQ(image->segments[1]->data.size(), 5u);
  EXPECT_EQ(image->segments[0]->repr(), "len 0x00008 load 0x3ffe8000 file_offs 0x00000008");
  EXPECT_EQ(image->checksum, image->calculate_checksum());
}

// A saved version 1 main file of 4-byte segments spaced 0x100 apart from 0x3FFE8000.
Bytes v1_file(std::size_t segments) {
  ESP8266ROMFirmwareImage image;
  for (std::size_t i = 0; i < segments; ++i) add(image, static_cast<std::uint32_t>(0x3FFE8000 + 0x100 * i), filled(4));
  return image.build("n-").back().data;
}

TEST(Esp8266V1Image, SixteenSegmentsLoadAndSeventeenFailAfterTheChecksum) {
  EXPECT_EQ(LoadFirmwareImage("auto", v1_file(16), "16.bin")->segments.size(), 16u);
  const Bytes seventeen = v1_file(17);
  EXPECT_EQ(fatal_message([&] { LoadFirmwareImage("auto", seventeen, "17.bin"); }),
            "Invalid segment count 17 (max 16). Usually this indicates a linker script problem.");
  // The count is checked only after the checksum was read: cut that off and the file fails first.
  const Bytes without_checksum(seventeen.begin(), seventeen.end() - 1);
  // With its last byte gone, the 17-segment file fails on the missing checksum before the count is
  // checked.
  EXPECT_NE(fatal_message([&] { LoadFirmwareImage("auto", without_checksum, "17.bin"); }).find("checksum"),
            std::string::npos);
}

// A suspicious segment is only reported as a warning: the load succeeds either way, and the
// captured output is empty when there is no warning.
TEST(Esp8266V1Image, SuspiciousSegmentsAreWarnedAboutOnly) {
  struct Case {
    std::uint32_t addr;
    std::size_t len;
    bool warned;
  } cases[] = {{0x40200000, 65536, false}, {0x3FFE0000, 4, false}, {0x40200004, 4, true},
               {0x3FFDFFFC, 4, true},      {0x40100000, 65540, true}};
  for (const auto& c : cases) {
    // Written by hand: a save would put the IROM range into a file of its own.
    Bytes file{0xE9, 1, 0, 0, 0, 0, 0, 0};
    put_u32le(file, c.addr);
    put_u32le(file, static_cast<std::uint32_t>(c.len));
    file.resize(file.size() + c.len, 0);
    file.resize(checksum_position(file.size()), 0);
    // The data is all zeros, so the checksum is the seed 0xEF itself.
    file.push_back(0xEF);
    testing::CaptureOutput out;
    LoadFirmwareImage("auto", file, "w.bin");
    const std::string expected = c.warned ? fmt::sprintf("WARNING: Suspicious segment 0x%x, length %d\n", c.addr, c.len) : "";
    EXPECT_EQ(out.text(), expected) << std::hex << c.addr;
  }
}

TEST(Esp8266V1Image, SaveFailures) {
  ESP8266ROMFirmwareImage two_irom;
  add(two_irom, 0x40210000, filled(4));
  add(two_irom, 0x40220000, filled(4));
  // Two segments in the range that is saved to the IROM file cannot both be saved there, so build
  // fails.
  EXPECT_EQ(fatal_message([&] { two_irom.build("x-"); }), "Found 2 segments that could be irom0. Bad ELF file?");

  ESP8266ROMFirmwareImage too_many;
  for (std::uint32_t i = 0; i < 256; ++i) add(too_many, 0x3FFE8000 + 4 * i, filled(4));
  // The segment count is a single header byte, so 256 records are refused while 255 are saved and
  // written as 255 at byte 1.
  EXPECT_EQ(fatal_message([&] { too_many.build("x-"); }),
            "Cannot save an image with 256 segment records: the header holds at most 255");
  too_many.segments.pop_back();
  EXPECT_EQ(too_many.build("x-").back().data[1], 255);
}

// ---- the ELF digest window ----------------------------------------------------------------

TEST(ElfDigestInsertion, WindowArithmetic) {
  // One 64-byte segment; its record header is at file offset 8 and its data at 16..80.
  const std::size_t P = 8, L = 64;
  // offset is where the digest is asked to go in the file; inserted means the saved data holds it,
  // and fails means build stops with the boundary error.
  struct Case {
    std::uint32_t offset;
    bool inserted;
    bool fails;
  } cases[] = {
      {0, false, false},            // no record starts at 0
      {P + 8, true, false},         // the first data byte
      {P + L - 32, true, false},    // the digest ends 8 bytes before the end of the data
      {P + L - 31, false, true},    // one byte later
      {P + 4, false, true},         // on the record header
      {P + L + 2, false, false},    // in the last 8 data bytes: in no window
      {P + 8 + L + 16, false, false},  // beyond the image
  };
  BaseFirmwareImage::Digest digest;
  // Digest bytes count up from 0xA0, so they differ from the 0x11 fill they overwrite.
  for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(0xA0 + i);
  for (const auto& c : cases) {
    ESP8266ROMFirmwareImage image;
    add(image, 0x3FFE8000, Bytes(L, 0x11));
    image.elf_sha256 = digest;
    image.elf_sha256_offset = c.offset;
    if (c.fails) {
      // The message reports the requested offset, the record's file position P and the segment
      // size L.
      EXPECT_EQ(fatal_message([&] { image.build("d-"); }),
                fmt::sprintf("Can not place SHA256 digest on segment boundary(elf_sha256_offset=%d, file_pos=%d, "
                             "segment_size=%d)",
                             c.offset, P, L))
          << c.offset;
      continue;
    }
    const Bytes file = image.build("d-").back().data;
    Bytes expected_data(L, 0x11);
    // The digest's place in the data is offset - P - 8: offset 40 puts it at data bytes 24..55,
    // leaving the last 8 bytes as 0x11.
    if (c.inserted) std::copy(digest.begin(), digest.end(), expected_data.begin() + (c.offset - P - 8));
    const auto walk = walk_records(file, 8, 1);
    EXPECT_EQ(walk.records[0].data, expected_data) << c.offset;
    if (c.inserted) {
      EXPECT_EQ(test::slice(file, c.offset, c.offset + 32), Bytes(digest.begin(), digest.end()));
    }
    EXPECT_EQ(file.back(), xor_checksum(walk.records)) << "the checksum covers the patched data";
  }
}

// ---- loading --------------------------------------------------------------------------------

// The same file with its segment's length word set to 0xFFFFFFFF.
Bytes huge_length(Bytes file) {
  // Bytes 12..15 are the length word of the first record, whose header starts at 8 after the
  // address at 8..11.
  for (std::size_t i = 12; i < 16; ++i) file[i] = 0xFF;
  return file;
}

TEST(LoadFirmwareImage, MalformedFilesAreFatalErrorsNamingTheFault) {
  const Bytes good = v1_file(1);  // header 8, record 8 + 4, zeros, checksum at 31
  struct Case {
    const char* what;
    Bytes file;
    std::string message;
  } cases[] = {
      {"empty", {}, "t.bin ends inside the image magic byte at offset 0x0 (0 of 1 bytes present)"},
      {"bad magic", {0x12, 0, 0, 0}, "Invalid image magic number: 18"},
      {"short header", test::slice(good, 0, 5), "t.bin ends inside the image header at offset 0x0 (5 of 8 bytes present)"},
      {"short record header", test::slice(good, 0, 12),
       "t.bin ends inside a segment record header at offset 0x8 (4 of 8 bytes present)"},
      {"short data", test::slice(good, 0, 18), "End of file reading segment 0x3ffe8000, length 4 (actual length 2)"},
      {"no checksum", test::slice(good, 0, 31), "t.bin ends inside the checksum byte at offset 0x1f (0 of 1 bytes present)"},
      {"length 0xFFFFFFFF", huge_length(good), "End of file reading segment 0x3ffe8000, length 4294967295 (actual length 16)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fatal_message([&] { LoadFirmwareImage("auto", c.file, "t.bin"); }), c.message) << c.what;
  }
}

TEST(LoadFirmwareImage, ChipEsp32ReadsTheEsp32FormatWhateverTheFirstByte) {
  ESP8266V2FirmwareImage v2;
  add(v2, 0x40201010, filled(8));
  add(v2, 0x40100000, filled(8));
  const Bytes file = v2.build("v2.bin").front().data;
  for (const char* chip : {"ESP32", "esp32"}) {
    // Both spellings of the chip force the ESP32 format, so the version 2 file, whose first byte
    // is 0xea, is rejected, while auto detection reads it as version 2.
    EXPECT_EQ(fatal_message([&] { LoadFirmwareImage(chip, file, "v2.bin"); }), "Invalid firmware image magic=0xea");
  }
  EXPECT_EQ(LoadFirmwareImage("auto", file, "v2.bin")->version, 2);
}

// The format follows the family's description alone: a family with an extended image header
// gets that format, with its own mapped ranges, whatever it is called.
TEST(ImageFormatOfAFamily, ComesFromTheDescriptionNotTheName) {
  // Copies of the two families with the names changed, and for the extended one the DROM mapping
  // moved, so that any behaviour which followed the name would show here.
  ChipFamily extended = esp32_family();
  extended.chip_name = "ESP32-LIKE";
  extended.option_name = "esp32like";
  extended.drom_map_start = 0x3C000000;
  extended.drom_map_end = 0x3C400000;
  ChipFamily plain = esp8266_family();
  plain.chip_name = "ESP8266-LIKE";

  const auto made = new_firmware_image(extended, 1);
  const auto* image = dynamic_cast<const ESP32FirmwareImage*>(made.get());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(&image->ROM_LOADER(), &extended);
  EXPECT_TRUE(image->is_flash_addr(0x3C000010));
  EXPECT_FALSE(image->is_flash_addr(0x3F400010));  // the ESP32's data range is not this family's

  // For the plain family the version number picks the format: 1 gives the ROM image and 2 gives
  // the version 2 image.
  EXPECT_NE(dynamic_cast<const ESP8266ROMFirmwareImage*>(new_firmware_image(plain, 1).get()), nullptr);
  EXPECT_NE(dynamic_cast<const ESP8266V2FirmwareImage*>(new_firmware_image(plain, 2).get()), nullptr);

  // Loading: the extended format for the extended family, whatever the first byte says.
  ESP8266V2FirmwareImage v2;
  add(v2, 0x40201010, filled(8));
  const Bytes file = v2.build("v2.bin").front().data;
  EXPECT_EQ(fatal_message([&] { LoadFirmwareImage(&extended, file, "v2.bin"); }), "Invalid firmware image magic=0xea");
  EXPECT_EQ(LoadFirmwareImage(&plain, file, "v2.bin")->version, 2);
}

}  // namespace
}  // namespace tovask
