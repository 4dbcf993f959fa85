// elf2image and image_info for the ESP32-C3, on ELF files built here byte by byte: a RISC-V
// program with code and read-only data in the flash windows and code in IRAM.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/cli/image_operations.h"
#include "engine/cli/parsed_args.h"
#include "engine/common/file_io.h"
#include "engine/image/esp32_firmware_image.h"
#include "engine/image/load_firmware_image.h"
#include "support/capture_output.h"
#include "support/expect_fatal.h"
#include "support/temp_dir.h"

namespace tovask {
namespace {

struct Section {
  std::string name;
  std::uint32_t addr;
  Bytes data;
};

// A 32-bit little-endian ELF with the given machine, entry and PROGBITS sections, and the
// section-name table last.
Bytes build_elf(std::uint16_t machine, std::uint32_t entry, const std::vector<Section>& sections) {
  Bytes names{0};
  std::vector<std::uint32_t> name_offs;
  for (const Section& s : sections) {
    name_offs.push_back(static_cast<std::uint32_t>(names.size()));
    names.insert(names.end(), s.name.begin(), s.name.end());
    names.push_back(0);
  }
  const auto shstrtab_name = static_cast<std::uint32_t>(names.size());
  for (char c : std::string(".shstrtab")) names.push_back(static_cast<std::uint8_t>(c));
  names.push_back(0);

  Bytes body;  // section contents, after the 52-byte header
  std::vector<std::uint32_t> offs;
  for (const Section& s : sections) {
    offs.push_back(static_cast<std::uint32_t>(52 + body.size()));
    append(body, s.data);
  }
  const auto names_offs = static_cast<std::uint32_t>(52 + body.size());
  append(body, names);
  while (body.size() % 4) body.push_back(0);
  const auto shoff = static_cast<std::uint32_t>(52 + body.size());
  const auto shnum = static_cast<std::uint16_t>(sections.size() + 2);

  Bytes elf{0x7F, 'E', 'L', 'F', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  put_u16le(elf, 2);  // executable
  put_u16le(elf, machine);
  put_u32le(elf, 1);
  put_u32le(elf, entry);
  put_u32le(elf, 0);  // no program headers
  put_u32le(elf, shoff);
  put_u32le(elf, 0);
  put_u16le(elf, 52);
  put_u16le(elf, 32);
  put_u16le(elf, 0);
  put_u16le(elf, 40);
  put_u16le(elf, shnum);
  put_u16le(elf, static_cast<std::uint16_t>(shnum - 1));
  append(elf, body);
  auto header = [&](std::uint32_t name, std::uint32_t type, std::uint32_t addr, std::uint32_t off,
                    std::uint32_t size) {
    for (std::uint32_t word : {name, type, 0x6u, addr, off, size, 0u, 0u, 4u, 0u}) put_u32le(elf, word);
  };
  header(0, 0, 0, 0, 0);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    header(name_offs[i], 1, sections[i].addr, offs[i], static_cast<std::uint32_t>(sections[i].data.size()));
  }
  header(shstrtab_name, 3, 0, names_offs, static_cast<std::uint32_t>(names.size()));
  return elf;
}

Bytes counting(std::size_t n, std::uint8_t first) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
  return b;
}

// Laid out as the C3's linker scripts lay out firmware: flash code and data 0x20 into their pages.
const std::vector<Section> kC3Sections = {
    {".flash.text", 0x42000020, counting(0x300, 1)},
    {".flash.rodata", 0x3C000020, counting(0x123, 7)},
    {".iram0.text", 0x40380000, counting(0x200, 9)},
    {".dram0.data", 0x3FC88000, counting(0x40, 11)},
};

class C3ImageCommands : public ::testing::Test {
 protected:
  std::string elf(const std::string& name, std::uint16_t machine) {
    const std::string path = dir.file(name);
    write_file_atomically(path, build_elf(machine, 0x40380010, kC3Sections));
    return path;
  }
  ParsedArgs elf2image_args(const char* chip, const std::string& input, const std::string& output) {
    ParsedArgs args;
    args.chip = chip;
    args.input = input;
    args.output = output;
    args.flash_mode = "dio";
    args.flash_freq = "80m";
    args.flash_size = "4MB";
    return args;
  }
  std::string image_info(const char* chip, const std::string& file) {
    testing::CaptureOutput out;
    ParsedArgs args;
    args.chip = chip;
    args.filename = file;
    operations::image_info(args);
    return out.text();
  }
  testing::TempDir dir;
};

TEST_F(C3ImageCommands, RiscVElfBecomesAnImageWithChipIdFiveAndReadsBack) {
  const std::string out = dir.file("app.bin");
  ParsedArgs args = elf2image_args("esp32c3", elf("app.elf", 243), out);
  {
    testing::CaptureOutput quiet;
    operations::elf2image(args);
    EXPECT_EQ(quiet.text(), "");
  }
  const Bytes file = read_file(out, 1u << 20);
  ASSERT_GE(file.size(), 24u);
  EXPECT_EQ(file[0], 0xE9);
  EXPECT_EQ(file[2], 2);     // dio
  EXPECT_EQ(file[3], 0x2F);  // 4MB, 80m
  EXPECT_EQ(get_u32le(file, 4), 0x40380010u);
  EXPECT_EQ(file[12], 5);  // chip id, little-endian
  EXPECT_EQ(file[13], 0);
  EXPECT_EQ(file[23], 1);  // digest appended

  const auto image = LoadFirmwareImage("esp32c3", out);
  const auto* c3 = dynamic_cast<const ESP32FirmwareImage*>(image.get());
  ASSERT_NE(c3, nullptr);
  EXPECT_EQ(c3->chip_id, 5u);
  // Every section is in the image; the flash-mapped ones whole, at a file offset matching their
  // address modulo 64 KiB.
  for (const Section& s : kC3Sections) {
    Bytes joined;
    for (const auto& segment : image->segments) {
      if (segment->addr >= s.addr && segment->addr < s.addr + s.data.size()) append(joined, segment->data);
      if (segment->addr == s.addr && (s.addr >> 24) != 0x40 && (s.addr >> 24) != 0x3F) {
        EXPECT_EQ((*segment->file_offs + 8) % 0x10000, s.addr % 0x10000) << std::hex << s.addr;
      }
    }
    joined.resize(std::min(joined.size(), s.data.size()));
    EXPECT_EQ(joined, s.data) << s.name;
  }

  const std::string info = image_info("esp32c3", out);
  EXPECT_EQ(info.rfind("Image version: 1\nChip ID: 5 (ESP32-C3)\nEntry point: 40380010\n", 0), 0u) << info;
  EXPECT_NE(info.find("(valid)\nValidation Hash: "), std::string::npos) << info;
  EXPECT_EQ(info.find("Warning"), std::string::npos) << info;
  EXPECT_EQ(info.find("WARNING"), std::string::npos) << info;
  // Loading by the chip's name, as load_ram does, reads the same format.
  EXPECT_EQ(LoadFirmwareImage("ESP32-C3", out)->segments.size(), image->segments.size());
}

// The ELF's CPU must be the family's: RISC-V for the C3, Xtensa for the others (also when the
// family is left to the default, which is the ESP8266's), and nothing is written otherwise.
TEST_F(C3ImageCommands, ElfForAnotherCpuIsRefused) {
  struct Case {
    const char* chip;
    std::uint16_t machine;
    const char* message;
  };
  const std::string riscv = elf("riscv.elf", 243);
  const std::string xtensa = elf("xtensa.elf", 94);
  for (const Case& c : {
           Case{"esp32c3", 94, "xtensa.elf does not appear to be a RISC-V ELF file. e_machine=005e"},
           Case{"esp32", 243, "riscv.elf does not appear to be an Xtensa ELF file. e_machine=00f3"},
           Case{"esp8266", 243, "riscv.elf does not appear to be an Xtensa ELF file. e_machine=00f3"},
           Case{"auto", 243, "riscv.elf does not appear to be an Xtensa ELF file. e_machine=00f3"},
       }) {
    testing::CaptureOutput out;
    const std::string output = dir.file("never.bin");
    ParsedArgs args = elf2image_args(c.chip, c.machine == 243 ? riscv : xtensa, output);
    EXPECT_EQ(testing::thrown_text([&] { operations::elf2image(args); }),
              (c.machine == 243 ? riscv : xtensa).substr(0, (c.machine == 243 ? riscv : xtensa).rfind('/') + 1) +
                  c.message)
        << c.chip;
    EXPECT_EQ(out.text(), "") << c.chip;
    EXPECT_FALSE(std::filesystem::exists(output)) << c.chip;
  }
}

// An image of another family read as a C3 image is named and warned about (the C3's ROM would
// not boot it); a C3 image read as an ESP32 image gets the ESP32's reserved-field warning, as
// before the C3 existed.
TEST_F(C3ImageCommands, ImageOfAnotherFamilyIsWarnedAbout) {
  const std::string esp32_bin = dir.file("esp32.bin");
  {
    testing::CaptureOutput quiet;
    const std::vector<Section> esp32_sections = {{".iram0.text", 0x40080000, counting(0x40, 1)}};
    write_file_atomically(dir.file("esp32.elf"), build_elf(94, 0x40080000, esp32_sections));
    ParsedArgs args = elf2image_args("esp32", dir.file("esp32.elf"), esp32_bin);
    operations::elf2image(args);
  }
  EXPECT_EQ(read_file(esp32_bin, 1u << 20)[12], 0);
  const std::string as_c3 = image_info("esp32c3", esp32_bin);
  EXPECT_EQ(as_c3.rfind("WARNING: This image is for chip id 0 (ESP32), not the ESP32-C3 (chip id 5): its ROM will "
                        "not boot it.\nImage version: 1\nChip ID: 0 (ESP32)\n",
                        0),
            0u)
      << as_c3;

  const std::string c3_bin = dir.file("c3.bin");
  {
    testing::CaptureOutput quiet;
    ParsedArgs args = elf2image_args("esp32c3", elf("c3.elf", 243), c3_bin);
    operations::elf2image(args);
  }
  const std::string as_esp32 = image_info("esp32", c3_bin);
  EXPECT_EQ(as_esp32.rfind("Warning: some reserved header fields have non-zero values. This image may be from a newer "
                           "tovask?\nImage version: 1\nEntry point: 40380010\n",
                           0),
            0u)
      << as_esp32;
}

}  // namespace
}  // namespace tovask
