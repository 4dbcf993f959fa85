// The image subcommands through the real tovask binary, on programs compiled at build time:
// elf2image in all three formats with several flash options, image_info on what it wrote, and
// make_image; every image's structure is checked here byte by byte against the sections the
// cross objcopy dumped, not through the image library.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/printf.h>

#include "engine/common/hex.h"
#include "tests/e2e/board_temp_dir.h"
#include "tests/e2e/tovask_process.h"
#include "tests/image/image_layout.h"

namespace tovask::test {
namespace {

// Directory of the sample programs and their objcopy dumps, fixed at build time; an empty value
// means they were not built.
const std::string SAMPLES = TOVASK_IMAGE_SAMPLES;

std::string sample(const std::string& name) { return SAMPLES + "/" + name; }

// Zero-pads to a multiple of four, as records are stored, e.g. 6 bytes become 8; the dumps are
// compared through this.
Bytes padded4(Bytes b) {
  while (b.size() % 4) b.push_back(0);
  return b;
}

// Each test gets a fresh temporary directory and runs the real binary with a 60-second limit;
// without samples every test is skipped in SetUp.
class ImageCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    if (SAMPLES.empty()) GTEST_SKIP() << "the lx106 cross toolchain is not installed: no compiled sample programs";
  }
  RunResult tovask(std::vector<std::string> args) { return run_tovask(args, std::chrono::seconds(60)); }
  TempDir dir;
};

// Command-line flash options with the header bytes 2 and 3 they must produce; mode codes are qio
// 0, qout 1, dio 2, dout 3, and in every row the low nibble of size_freq follows the frequency (0
// for 40m, 1 for 26m, 2 for 20m, F for 80m) while the high nibble's size code differs by chip, 4MB
// being 4 in the ESP8266 rows and 2 in the ESP32 ones.
struct FlashOptions {
  const char* mode;
  const char* freq;
  const char* size;
  std::uint8_t mode_code;
  std::uint8_t size_freq;
};

TEST_F(ImageCommands, Esp8266VersionOneFromACompiledProgram) {
  const FlashOptions options[] = {{"qio", "40m", "1MB", 0, 0x20}, {"dout", "80m", "4MB", 3, 0x4F},
                                  {"dio", "26m", "16MB", 2, 0x91}, {"qout", "20m", "512KB", 1, 0x02}};
  for (const auto& o : options) {
    SCOPED_TRACE(o.mode);
    // The -o value is a prefix: version 1 writes one file per flash offset, named prefix plus the
    // offset.
    const std::string prefix = dir.file(std::string("v1-") + o.mode + "-");
    RunResult r = tovask({"elf2image", "--flash_mode", o.mode, "--flash_freq", o.freq, "--flash_size", o.size, "-o",
                          prefix, sample("sample-esp8266.elf")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "tovask v2.6\nCreating image for ESP8266...\n");

    // The IROM section at 0x40201010 is its own file, named for its flash offset.
    EXPECT_EQ(read_file(prefix + "0x01010.bin"), read_file(sample("sample-esp8266.irom0.text.bin")));
    const Bytes main = read_file(prefix + "0x00000.bin");
    ASSERT_GE(main.size(), 8u);
    // Version 1 main file: 0xE9 magic and a count of 2 (.text and .data), with the IROM segment
    // left out.
    EXPECT_EQ(slice(main, 0, 4), (Bytes{0xE9, 2, o.mode_code, o.size_freq}));
    const auto walk = walk_records(main, 8, 2);
    EXPECT_EQ(walk.records[0].addr, 0x40100000u);
    EXPECT_EQ(walk.records[0].data, padded4(read_file(sample("sample-esp8266.text.bin"))));
    EXPECT_EQ(walk.records[1].addr, 0x3FFE8000u);
    EXPECT_EQ(walk.records[1].data, padded4(read_file(sample("sample-esp8266.data.bin"))));
    // Nothing follows the checksum byte, so there is no digest or CRC trailer in version 1.
    ASSERT_EQ(main.size(), checksum_position(walk.end) + 1);
    EXPECT_EQ(main.back(), xor_checksum(walk.records));

    RunResult info = tovask({"image_info", prefix + "0x00000.bin"});
    ASSERT_EQ(info.status, 0) << info.out << info.err;
    // The expected image_info text is derived from the file itself: the entrypoint from bytes 4 to
    // 7, each record's length, and the second record's header offset as its file_offs.
    const std::string expected = fmt::sprintf(
        "tovask v2.6\nImage version: 1\nEntry point: %08x\n2 segments\n\n"
        "Segment 1: len 0x%05x load 0x40100000 file_offs 0x00000008\n"
        "Segment 2: len 0x%05x load 0x3ffe8000 file_offs 0x%08x\n"
        "Checksum: %02x (valid)\n",
        get_u32le(main, 4), walk.records[0].data.size(), walk.records[1].data.size(), walk.records[1].header_offs,
        main.back());
    EXPECT_EQ(info.out, expected);
  }
}

// Version 2 puts everything into the single -o file.
TEST_F(ImageCommands, Esp8266VersionTwoFromACompiledProgram) {
  const FlashOptions options[] = {{"qio", "40m", "1MB", 0, 0x20}, {"dio", "80m", "2MB-c1", 2, 0x5F}};
  for (const auto& o : options) {
    SCOPED_TRACE(o.mode);
    const std::string out = dir.file(std::string("v2-") + o.mode + ".bin");
    RunResult r = tovask({"elf2image", "--version", "2", "--flash_mode", o.mode, "--flash_freq", o.freq,
                          "--flash_size", o.size, "-o", out, sample("sample-esp8266.elf")});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const Bytes file = read_file(out);
    ASSERT_GE(file.size(), 8u);
    EXPECT_EQ(slice(file, 0, 4), (Bytes{0xEA, 4, o.mode_code, o.size_freq}));
    const auto irom = walk_records(file, 8, 1);
    Bytes irom_data = read_file(sample("sample-esp8266.irom0.text.bin"));
    while (irom_data.size() % 16) irom_data.push_back(0);
    EXPECT_EQ(irom.records[0].addr, 0u);
    EXPECT_EQ(irom.records[0].data, irom_data);
    // The second header follows the IROM record at once and repeats the flash bytes with a count
    // of 2.
    EXPECT_EQ(slice(file, irom.end, irom.end + 4), (Bytes{0xE9, 2, o.mode_code, o.size_freq}));
    const auto body = walk_records(file, irom.end + 8, 2);
    const std::size_t checksum_at = checksum_position(body.end);
    ASSERT_EQ(file.size(), checksum_at + 1 + 4);
    EXPECT_EQ(file[checksum_at], xor_checksum(body.records));
    EXPECT_EQ(get_u32le(file, checksum_at + 1), folded_crc32(slice(file, 0, checksum_at + 1)));

    RunResult info = tovask({"image_info", out});
    ASSERT_EQ(info.status, 0) << info.out << info.err;
    EXPECT_NE(info.out.find("Image version: 2\n"), std::string::npos) << info.out;
    // image_info lists the IROM record first, at load address 0, as one of three segments; 0x40 is
    // the sample's padded IROM length.
    EXPECT_NE(info.out.find("3 segments\n\nSegment 1: len 0x00040 load 0x00000000 file_offs 0x00000008\n"),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find(fmt::sprintf("Checksum: %02x (valid)\n", file[checksum_at])), std::string::npos);
  }
}

// Each flash option is built once without and once with --secure-pad; both must carry the SHA-256
// digest flagged in byte 23.
TEST_F(ImageCommands, Esp32FromACompiledProgram) {
  const FlashOptions options[] = {{"dio", "40m", "4MB", 2, 0x20}, {"qout", "20m", "16MB", 1, 0x42}};
  for (const auto& o : options) {
    for (bool secure_pad : {false, true}) {
      SCOPED_TRACE(std::string(o.mode) + (secure_pad ? " secure" : ""));
      const std::string out = dir.file(std::string("esp32-") + o.mode + (secure_pad ? "-s" : "") + ".bin");
      std::vector<std::string> args{"--chip", "esp32", "elf2image", "--flash_mode", o.mode, "--flash_freq", o.freq,
                                    "--flash_size", o.size, "-o", out, sample("sample-esp32.elf")};
      if (secure_pad) args.push_back("--secure-pad");
      RunResult r = tovask(args);
      ASSERT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_EQ(r.out, "tovask v2.6\n");
      const Bytes file = read_file(out);
      ASSERT_GE(file.size(), 24u);
      // Byte 1 is taken from the file, since padding records make the count depend on the layout.
      EXPECT_EQ(slice(file, 0, 4), (Bytes{0xE9, file[1], o.mode_code, o.size_freq}));
      EXPECT_EQ(file[23], 1);
      const auto walk = walk_records(file, 24, file[1]);
      const std::size_t checksum_at = checksum_position(walk.end);
      ASSERT_EQ(file.size(), checksum_at + 1 + 32);
      EXPECT_EQ(file[checksum_at], xor_checksum(walk.records));
      EXPECT_EQ(slice(file, checksum_at + 1, file.size()), sha256_of(slice(file, 0, checksum_at + 1)));
      if (secure_pad) {
        // With secure padding, the end of the checksum byte plus 112 bytes must fall on a 64KB
        // boundary.
        EXPECT_EQ((checksum_at + 1 + 112) % 0x10000, 0u);
      }

      // Flash-mapped sections whole and at their page offsets; RAM sections, possibly cut into
      // pieces that fill the gaps, whole when joined in address order.
      struct Expected {
        std::uint32_t addr;
        const char* dump;
        bool flash;
      } sections[] = {{0x400D0018, "sample-esp32.flash.text.bin", true},
                      {0x3F400020, "sample-esp32.flash.rodata.bin", true},
                      {0x40080000, "sample-esp32.iram0.text.bin", false},
                      {0x3FFB0000, "sample-esp32.dram0.data.bin", false}};
      // Records whose address lies inside a section must follow one another without gaps and join
      // to the whole dump; padding records at address zero fall outside every range.
      for (const auto& s : sections) {
        const Bytes dump = padded4(read_file(sample(s.dump)));
        Bytes joined;
        for (const auto& rec : walk.records) {
          // A record is counted for a section only if it starts inside it; for flash sections its
          // data must also sit at the page offset of its load address.
          if (rec.addr >= s.addr && rec.addr < s.addr + dump.size()) {
            EXPECT_EQ(rec.addr, s.addr + joined.size());
            append(joined, rec.data);
            if (s.flash) {
              EXPECT_EQ((rec.header_offs + 8) % 0x10000, s.addr % 0x10000);
            }
          }
        }
        EXPECT_EQ(joined, dump) << std::hex << s.addr;
      }

      RunResult info = tovask({"--chip", "esp32", "image_info", out});
      ASSERT_EQ(info.status, 0) << info.out << info.err;
      EXPECT_NE(info.out.find(fmt::sprintf("%d segments\n", file[1])), std::string::npos) << info.out;
      EXPECT_NE(info.out.find(fmt::sprintf("Checksum: %02x (valid)\n", file[checksum_at])), std::string::npos);
      EXPECT_NE(info.out.find("Validation Hash: " + hexify(slice(file, checksum_at + 1, file.size()), false) + " (valid)\n"),
                std::string::npos)
          << info.out;
    }
  }
}

// The ELFs are copied so the outputs land beside the copies: version 1 appends "-0x00000.bin" to
// the full name, while version 2 and ESP32 drop ".elf" first.
TEST_F(ImageCommands, DefaultOutputNamesBesideTheInput) {
  for (const char* name : {"sample-esp8266.elf", "sample-esp32.elf"}) {
    std::filesystem::copy_file(sample(name), dir.file(name));
  }
  ASSERT_EQ(tovask({"elf2image", dir.file("sample-esp8266.elf")}).status, 0);
  ASSERT_EQ(tovask({"elf2image", "--version", "2", dir.file("sample-esp8266.elf")}).status, 0);
  ASSERT_EQ(tovask({"--chip", "esp32", "elf2image", dir.file("sample-esp32.elf")}).status, 0);
  for (const char* written : {"sample-esp8266.elf-0x00000.bin", "sample-esp8266.elf-0x01010.bin",
                              "sample-esp8266-0x01000.bin", "sample-esp32.bin"}) {
    EXPECT_TRUE(std::filesystem::exists(dir.file(written))) << written;
  }
}

TEST_F(ImageCommands, ElfDigestIsInsertedWhereAsked) {
  // The .data record's data starts at 8 + 8 + (.text record) + 8 in the version 1 main file.
  const std::size_t text_len = padded4(read_file(sample("sample-esp8266.text.bin"))).size();
  // The +4 puts the digest four bytes into the .data record's data, inside a segment.
  const std::size_t offset = 8 + 8 + text_len + 8 + 4;
  const std::string prefix = dir.file("digest-");
  RunResult r = tovask({"elf2image", "--elf-sha256-offset", std::to_string(offset), "-o", prefix,
                        sample("sample-esp8266.elf")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const Bytes main = read_file(prefix + "0x00000.bin");
  EXPECT_EQ(slice(main, offset, offset + 32), sha256_of(read_file(sample("sample-esp8266.elf"))));
  const auto walk = walk_records(main, 8, 2);
  // The checksum still matches, so the digest is written into the data before the checksum is
  // computed.
  EXPECT_EQ(main.back(), xor_checksum(walk.records));
}

TEST_F(ImageCommands, ElfDigestOffsetsNoSegmentHoldsAreRefused) {
  // Offsets far past the image, inside the 24-byte ESP32 header, and so near the 32-bit limit that
  // adding the digest's 32 bytes wraps; each gives status 2 and no output file.
  for (const char* offset : {"0x100000", "0x10", "0xFFFFFFF0"}) {
    SCOPED_TRACE(offset);
    const std::string out = dir.file("refused.bin");
    RunResult r = tovask({"--chip", "esp32", "elf2image", "--elf-sha256-offset", offset, "-o", out,
                          sample("sample-esp32.elf")});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("Can not place SHA256 digest at elf_sha256_offset="), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

TEST_F(ImageCommands, FailuresEndWithOneClearLineAndWriteNothing) {
  // Long enough to get past a size check, so the magic check is what fails.
  Bytes not_elf = to_bytes("this is not an ELF file, but it is long enough to hold an ELF header......");
  write_file(dir.file("bad.elf"), not_elf);
  Bytes bad_flag;
  {
    ASSERT_EQ(tovask({"--chip", "esp32", "elf2image", "-o", dir.file("ok32.bin"), sample("sample-esp32.elf")}).status, 0);
    bad_flag = read_file(dir.file("ok32.bin"));
    // A valid ESP32 image with only the digest flag set to 5, which no loader accepts.
    bad_flag[23] = 5;
    write_file(dir.file("bad-flag.bin"), bad_flag);
  }
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;  // on standard output for fatal errors, standard error otherwise
  } cases[] = {
      {{"--chip", "esp32", "elf2image", "--flash_size", "256KB", "-o", dir.file("out.bin"), sample("sample-esp32.elf")},
       2, "A fatal error occurred: Flash size '256KB' is not supported by this chip type. Supported sizes: 1MB, 2MB, "
          "4MB, 8MB, 16MB\n"},
      {{"elf2image", "-o", dir.file("out-"), dir.file("bad.elf")}, 2,
       "A fatal error occurred: " + dir.file("bad.elf") + " has invalid ELF magic header\n"},
      {{"make_image", "-f", dir.file("bad.elf"), "-f", dir.file("bad.elf"), "-a", "0x40100000", dir.file("out-")}, 2,
       "A fatal error occurred: Number of specified files does not match number of specified addresses\n"},
      {{"make_image", dir.file("out-")}, 2, "A fatal error occurred: No segments specified\n"},
      {{"image_info", dir.file("bad.elf")}, 2, "A fatal error occurred: Invalid image magic number: 116\n"},
      {{"--chip", "esp32", "image_info", dir.file("bad-flag.bin")}, 1,
       "A fatal error occurred: Invalid value for append_digest field (0x05). Should be 0 or 1.\n"},
  };
  for (const auto& c : cases) {
    RunResult r = tovask(c.args);
    // The trace label is the third argument when there is one, otherwise the first.
    SCOPED_TRACE(c.args[c.args.size() > 2 ? 2 : 0]);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    // Fatal errors (status 2) are looked for on standard output, the digest flag failure (status
    // 1) on standard error.
    const std::string& where = c.status == 2 ? r.out : r.err;
    EXPECT_NE(where.find(c.message), std::string::npos) << r.out << r.err;
  }
  // Neither failing elf2image nor make_image left a file behind.
  for (const char* never : {"out.bin", "out-0x00000.bin"}) EXPECT_FALSE(std::filesystem::exists(dir.file(never)));
}

TEST_F(ImageCommands, MakeImageFromRawFiles) {
  write_file(dir.file("code.bin"), Bytes{1, 2, 3, 4, 5, 6});
  write_file(dir.file("irom.bin"), Bytes{9, 9, 9});
  RunResult r = tovask({"make_image", "-f", dir.file("code.bin"), "-a", "0x40100000", "-f", dir.file("irom.bin"), "-a",
                        "0x40220000", "-e", "0x40100004", dir.file("raw-")});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // 0x40220000 lies 0x20000 into flash from 0x40200000, which names the file; its three bytes are
  // padded to four.
  EXPECT_EQ(read_file(dir.file("raw-0x20000.bin")), (Bytes{9, 9, 9, 0}));
  const Bytes main = read_file(dir.file("raw-0x00000.bin"));
  // One segment, flash mode and size/freq both 0 as no options were given, and the -e entrypoint
  // 0x40100004 in little-endian order.
  EXPECT_EQ(slice(main, 0, 8), (Bytes{0xE9, 1, 0, 0, 0x04, 0x00, 0x10, 0x40}));
  const auto walk = walk_records(main, 8, 1);
  EXPECT_EQ(walk.records[0].data, (Bytes{1, 2, 3, 4, 5, 6, 0, 0}));
  // 8 header + 8 record header + 8 padded data is 24 bytes; the checksum then sits at offset 31,
  // the last byte of the 16-byte block, so the file is 32 bytes.
  EXPECT_EQ(main.size(), 32u);
  EXPECT_EQ(main.back(), xor_checksum(walk.records));
}

}  // namespace
}  // namespace tovask::test
