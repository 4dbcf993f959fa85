// The engine's ELF reader on what the cross linker wrote, and the test support's monitor
// parsers: bad files are refused with a message that says what is wrong, and QEMU's monitor
// text is read as it prints it.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/common/fatal_error.h"
#include "engine/image/elf_file.h"
#include "support/qemu_run.h"

namespace tovask::xtensa_test {
namespace {

// Builds a path under the program directory, which the build passes in as
// TOVASK_XTENSA_PROGRAM_DIR; for example "arith-Os.elf" becomes that directory followed by
// "/arith-Os.elf".
std::string program(const char* name) { return std::string(TOVASK_XTENSA_PROGRAM_DIR) + "/" + name; }

// Parses the bytes under the name "bad.elf" and returns the FatalError message. If nothing is
// thrown it returns an empty string, so the substring check in the caller fails and prints the
// case's name.
std::string error_of(const std::vector<std::uint8_t>& bytes) {
  try {
    ELFFile(bytes, "bad.elf", ELFFile::Detail::everything);
  } catch (const FatalError& e) {
    return e.what();
  }
  return "";
}

TEST(ElfImage, ReadsWhatTheLinkerWrote) {
  const ELFFile image(program("arith-Os.elf"), ELFFile::Detail::everything);
  // Masking to the top twelve bits checks that `done` lies in the 1 MiB window starting at
  // 0x40100000.
  EXPECT_EQ(image.symbol("done") & 0xFFF00000u, 0x40100000u);
  EXPECT_EQ(image.entrypoint, image.symbol("_start"));
  ASSERT_FALSE(image.segments.empty());
  bool code = false;
  for (const ELFFile::ProgramSegment& segment : image.segments) {
    // At least one executable segment must load exactly at 0x40100000; any other segments are
    // ignored.
    code = code || (segment.executable && segment.addr == 0x40100000u);
  }
  EXPECT_TRUE(code);
  const ELFFile::SectionHeader* text = image.find_section_header(".text");
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->executable());
  // The section's bytes were read in full: the loaded data is as long as the header's size field.
  EXPECT_EQ(text->data.size(), text->size);
}

// Each case changes one byte of a real linked image or cuts it short. This way every check before
// the failing one still passes, and the message must come from the intended check.
TEST(ElfImage, RefusesBadFilesSayingWhy) {
  std::vector<std::uint8_t> good;
  {
    std::ifstream in(program("arith-Os.elf"), std::ios::binary);
    good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GT(good.size(), 200u);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* message;
    bool names_the_file;
  };
  // Copies the good image and overwrites one byte at offset `at`, which must be below the image
  // size (at least 201 bytes, asserted above).
  auto changed = [&](std::size_t at, std::uint8_t value) {
    std::vector<std::uint8_t> bytes = good;
    bytes[at] = value;
    return bytes;
  };
  const std::vector<Case> cases = {
      {"empty", {}, "Failed to read a valid ELF header", true},
      {"bad magic", changed(1, 'X'), "invalid ELF magic header", true},
      {"64-bit", changed(4, 2), "not a 32-bit little-endian ELF file", true},
      {"big-endian", changed(5, 2), "not a 32-bit little-endian ELF file", true},
      {"other machine", changed(18, 3), "does not appear to be an Xtensa ELF file", true},
      {"cut short", std::vector<std::uint8_t>(good.begin(), good.begin() + 120), "No section header found", false},
      {"program headers elsewhere", changed(31, 0x7F), "program header table", true},
  };
  // Only a substring of the message is required. The file name is checked only where the case asks
  // for it; the cut-short case does not.
  for (const Case& c : cases) {
    std::string message = error_of(c.bytes);
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": \"" << message << "\"";
    if (c.names_the_file) {
      EXPECT_NE(message.find("bad.elf"), std::string::npos) << c.what << ": the file is not named";
    }
  }
  // A missing file must fail with std::runtime_error rather than produce an empty image.
  EXPECT_THROW(ELFFile(program("no-such.elf"), ELFFile::Detail::everything), std::runtime_error);
  // Looking up a symbol the image lacks throws instead of returning an address.
  EXPECT_THROW(ELFFile(program("arith-Os.elf"), ELFFile::Detail::everything).symbol("no_such_symbol"), FatalError);
}

TEST(QemuMonitorText, ReadsRegistersAndMemoryAsPrinted) {
  const std::string registers =
      "PC=4010000c\r\n"
      "        DEPC=00000000     EXCVADDR=00000000          SAR=0000001f      LITBASE=00000000\r\n"
      " A00=4010000c  A01=40000000  A02=00000000  A03=0f0f0f0f\r\n"
      "AR00=deadbeef AR01=40000000\r\n";
  EXPECT_EQ(monitor_register(registers, "PC"), 0x4010000Cu);
  EXPECT_EQ(monitor_register(registers, "SAR"), 0x1Fu);
  EXPECT_EQ(monitor_register(registers, "A00"), 0x4010000Cu);  // not AR00
  EXPECT_EQ(monitor_register(registers, "A03"), 0x0F0F0F0Fu);
  // A register missing from the dump yields an empty optional, not zero.
  EXPECT_FALSE(monitor_register(registers, "A04").has_value());

  const std::string memory =
      "xp /6wx 0x3ffe0000\x1b[K\r\n"
      "000000003ffe0000: 0x00000000 0x01010101 0x02020202 0x03030303\r\n"
      "000000003ffe0010: 0x04040404 0xffffffff\r\n";
  // The echoed command line that starts the output yields no words. The words that follow the
  // address prefixes are gathered in order across both lines.
  EXPECT_EQ(monitor_words(memory),
            (std::vector<std::uint32_t>{0, 0x01010101, 0x02020202, 0x03030303, 0x04040404, 0xFFFFFFFF}));
}

}  // namespace
}  // namespace tovask::xtensa_test
