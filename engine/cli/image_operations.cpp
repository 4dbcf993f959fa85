/*
 * Implements the image subcommands: turning ELF files or raw segment files into firmware images,
 * printing what a saved image holds, and streaming an image's segments into a chip's RAM. Each
 * reads its inputs from ParsedArgs. Flash mode and frequency names go through code_in, which
 * rejects names missing from its table with a FatalError. elf2image and make_image end by saving
 * the image, and image_info only prints. load_ram alone talks to the chip, through mem_begin, one
 * mem_block per block and a final mem_finish.
 */
#include "engine/cli/image_operations.h"

#include <algorithm>
#include <map>

#include <fmt/printf.h>

#include "engine/cli/flash_params.h"
#include "engine/common/file_io.h"
#include "engine/common/hex.h"
#include "engine/common/output_sink.h"
#include "engine/image/elf_file.h"
#include "engine/image/esp32_firmware_image.h"
#include "engine/image/esp8266_rom_firmware_image.h"
#include "engine/image/load_firmware_image.h"
#include "engine/image/sha256.h"
#include "engine/loader/errors.h"

namespace tovask::operations {
namespace {

// Looks up a flash setting's code by name. An unknown name such as mode 'xyz' throws FatalError
// "Unknown flash mode 'xyz'" rather than falling back to a default.
std::uint8_t code_in(const std::map<std::string, std::uint8_t, std::less<>>& table, const char* what,
                     const std::string& name) {
  auto it = table.find(name);
  if (it == table.end()) throw FatalError(fmt::sprintf("Unknown flash %s '%s'", what, name));
  return it->second;
}

// The CPU an ELF machine number names, with its article, as messages write it.
const char* cpu_name(std::uint16_t machine) { return machine == ELF_MACHINE_RISCV ? "a RISC-V" : "an Xtensa"; }

}  // namespace

void elf2image(ParsedArgs& args) {
  const std::string input = args.input.value_or("");
  ELFFile e(input);
  // Without --chip, the image is for the first family the engine knows.
  const ChipFamily* chosen = family_by_option_name(args.chip);
  const ChipFamily* family = chosen ? chosen : chip_families().front();
  // The ELF's machine must match the family's. An Xtensa ELF given with a RISC-V family, or with
  // no --chip (which means the first family), stops here before any image is built.
  if (e.machine != family->elf_machine) {
    throw FatalError(fmt::sprintf("%s does not appear to be %s ELF file. e_machine=%04x", input,
                                  cpu_name(family->elf_machine), e.machine));
  }
  if (chosen == nullptr) output::line("Creating image for %s...", family->chip_name);
  // Any version text other than "1" yields a version 2 image. secure_pad applies only to images of
  // the ESP32 image type.
  std::unique_ptr<BaseFirmwareImage> image = new_firmware_image(*family, args.version.value_or("1") == "1" ? 1 : 2);
  if (auto* extended = dynamic_cast<ESP32FirmwareImage*>(image.get())) extended->secure_pad = args.secure_pad;
  image->entrypoint = e.entrypoint;
  for (const ELFSection& section : e.sections) image->segments.push_back(section.clone());
  // Defaults are qio, 1MB and 40m. The size code and the frequency code are added into the one
  // byte the header keeps for both.
  image->flash_mode = code_in(FLASH_MODES(), "mode", args.flash_mode.value_or("qio"));
  const std::uint8_t size_code = flash_size_code(image->ROM_LOADER(), args.flash_size.value_or("1MB"));
  image->flash_size_freq =
      static_cast<std::uint8_t>(size_code + code_in(FLASH_FREQUENCY(), "frequency", args.flash_freq.value_or("40m")));
  // The ELF's own SHA-256 is embedded only when a non-zero offset is given, so an offset of 0
  // counts as none.
  if (args.elf_sha256_offset && *args.elf_sha256_offset != 0) {
    image->elf_sha256 = e.sha256();
    image->elf_sha256_offset = *args.elf_sha256_offset;
  }
  image->verify();
  const std::string output = args.output ? *args.output : image->default_output_name(input);
  image->save(output);
}

void make_image(ParsedArgs& args) {
  ESP8266ROMFirmwareImage image;
  // Files and addresses pair up by position. If --segaddr is missing while files are given, it
  // counts as zero addresses and fails the count check.
  if (!args.segfile || args.segfile->empty()) throw FatalError("No segments specified");
  const std::size_t addresses = args.segaddr ? args.segaddr->size() : 0;
  if (args.segfile->size() != addresses) {
    throw FatalError("Number of specified files does not match number of specified addresses");
  }
  for (std::size_t i = 0; i < addresses; ++i) {
    image.segments.push_back(std::make_unique<ImageSegment>((*args.segaddr)[i], read_file((*args.segfile)[i], 16u << 20)));
  }
  image.entrypoint = args.entrypoint.value_or(0);
  image.save(args.output.value_or(""));
}

void image_info(ParsedArgs& args) {
  const auto image = LoadFirmwareImage(args.chip, args.filename.value_or(""));
  output::line("Image version: %d", image->version);
  // Where the family's boot ROM goes by it, the chip the image is for.
  if (const auto* extended = dynamic_cast<const ESP32FirmwareImage*>(image.get());
      extended && extended->ROM_LOADER().boot_checks_image_chip_id) {
    const ChipFamily* owner = family_by_image_chip_id(extended->chip_id);
    output::line("Chip ID: %d (%s)", extended->chip_id, owner ? owner->chip_name : "unknown chip");
  }
  if (image->entrypoint != 0) {
    output::line("Entry point: %08x", image->entrypoint);
  } else {
    output::line("Entry point not set");
  }
  output::line("%d segments", image->segments.size());
  output::line();
  std::size_t idx = 0;
  for (const auto& segment : image->segments) output::line("Segment %d: %s", ++idx, segment->repr());
  const std::uint8_t calc_checksum = image->calculate_checksum();
  // A missing stored checksum is shown as 00 and compared as such against the calculated one.
  const std::uint8_t stored = image->checksum.value_or(0);
  output::line("Checksum: %02x (%s)", stored,
               stored == calc_checksum ? std::string("valid") : fmt::sprintf("invalid - calculated %02x", calc_checksum));
  if (const auto* esp32 = dynamic_cast<const ESP32FirmwareImage*>(image.get()); esp32 && esp32->append_digest) {
    const Bytes calc(esp32->calc_digest->begin(), esp32->calc_digest->end());
    const bool valid = esp32->stored_digest == calc;
    output::line("Validation Hash: %s", fmt::sprintf("%s (%s)", hexify(calc, false), valid ? "valid" : "invalid"));
  }
}

void load_ram(ESPLoader& esp, ParsedArgs& args) {
  const auto image = LoadFirmwareImage(std::string(esp.CHIP_NAME()), args.filename.value_or(""));
  output::line("RAM boot...");
  for (const auto& segment : image->segments) {
    const auto size = static_cast<std::uint32_t>(segment->data.size());
    output::printf("Downloading %d bytes at %08x... ", size, segment->addr);
    output::flush();
    esp.mem_begin(size, div_roundup(size, ESPLoader::ESP_RAM_BLOCK), ESPLoader::ESP_RAM_BLOCK, segment->addr);
    std::uint32_t seq = 0;
    // Each segment is cut into blocks of ESP_RAM_BLOCK bytes, with seq restarting at 0 for every
    // segment. A segment of two and a half blocks sends three, the last one half full, which
    // matches the count div_roundup gave mem_begin.
    for (std::size_t at = 0; at < segment->data.size(); at += ESPLoader::ESP_RAM_BLOCK, ++seq) {
      const std::size_t n = std::min<std::size_t>(ESPLoader::ESP_RAM_BLOCK, segment->data.size() - at);
      esp.mem_block(ByteView(segment->data).subspan(at, n), seq);
    }
    output::line("done!");
  }
  output::line("All segments done, executing at %08x", image->entrypoint);
  // mem_finish runs only after every segment is loaded, with the image's entry point as where
  // execution starts.
  esp.mem_finish(image->entrypoint);
}

}  // namespace tovask::operations
