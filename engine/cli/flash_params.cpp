/*
 * Turns flash mode, frequency and size names into image-header codes, fills in a "detect" size
 * from the flash chip's JEDEC id, and patches a bootloader image's header bytes 2 and 3 to match
 * the options. Size detection reads the id through read_flash_id, which keeps it in the running
 * job's record, and decodes it with flash_size_of_id. The header patch looks names up through
 * code_of, so an unknown name ends with a FatalError.
 */
#include "engine/cli/flash_params.h"

#include <charconv>

#include <fmt/printf.h>

#include "engine/chips/chip_family.h"
#include "engine/common/job_context.h"
#include "engine/common/output_sink.h"
#include "engine/image/appended_digest.h"
#include "engine/loader/errors.h"

namespace tovask {

const std::map<std::string, std::uint8_t, std::less<>>& FLASH_MODES() {
  static const std::map<std::string, std::uint8_t, std::less<>> modes = {
      {"qio", 0}, {"qout", 1}, {"dio", 2}, {"dout", 3}};
  return modes;
}

const std::map<std::string, std::uint8_t, std::less<>>& FLASH_FREQUENCY() {
  static const std::map<std::string, std::uint8_t, std::less<>> freqs = {
      {"40m", 0x0}, {"26m", 0x1}, {"20m", 0x2}, {"80m", 0xF}};
  return freqs;
}

const std::map<std::uint8_t, std::string_view>& DETECTED_FLASH_SIZES() {
  static const std::map<std::uint8_t, std::string_view> sizes = {
      {0x12, "256KB"}, {0x13, "512KB"}, {0x14, "1MB"}, {0x15, "2MB"},
      {0x16, "4MB"},   {0x17, "8MB"},   {0x18, "16MB"}};
  return sizes;
}

void detect_flash_size(ESPLoader& esp, ParsedArgs& args) {
  // Only the literal "detect" triggers a read; flash_size must already hold a value.
  if (args.flash_size.value() != "detect") return;
  const std::uint32_t flash_id = read_flash_id(esp);
  // Kept only for the warning line below.
  const std::uint32_t size_id = flash_id >> 16;
  if (const auto size = flash_size_of_id(flash_id)) {
    args.flash_size = std::string(*size);
    output::line("Auto-detected Flash size: %s", *size);
  } else {
    output::line("Warning: Could not auto-detect Flash size (FlashID=0x%x, SizeID=0x%x), defaulting to 4MB", flash_id,
                 size_id);
    args.flash_size = "4MB";
  }
}

std::uint32_t read_flash_id(ESPLoader& esp) {
  const std::uint32_t id = esp.flash_id();
  job::record([&](JobResult& r) { r.flash_id = id; });
  return id;
}

std::optional<std::string_view> flash_size_of_id(std::uint32_t flash_id) {
  const std::uint32_t size_id = flash_id >> 16;
  const auto& sizes = DETECTED_FLASH_SIZES();
  // The cast keeps the low byte for the lookup, and the size_id test rejects wider ids: 0x174020
  // gives 0x17, "8MB", while 0x1174020 gives 0x117 and nullopt.
  const auto it = sizes.find(static_cast<std::uint8_t>(size_id));
  if (size_id > 0xFF || it == sizes.end()) return std::nullopt;
  return it->second;
}

std::uint32_t flash_size_bytes(std::string_view size) {
  struct Unit {
    std::string_view suffix;
    std::uint64_t factor;
  };
  // MB is tried before KB; a malformed number breaks out to the throw instead of trying the next
  // unit.
  for (const Unit unit : {Unit{"MB", 1024 * 1024}, Unit{"KB", 1024}}) {
    const auto at = size.find(unit.suffix);
    if (at == std::string_view::npos) continue;
    std::uint64_t number = 0;
    const auto digits = size.substr(0, at);
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // All text before the unit must be digits: "4MB" gives 4 × 1048576 = 4194304, while " 4MB",
    // "4.5MB" and "4096MB" (4294967296, over 32 bits) are refused.
    if (ec != std::errc() || end != digits.data() + digits.size() || number * unit.factor > 0xFFFFFFFFull) break;
    return static_cast<std::uint32_t>(number * unit.factor);
  }
  throw FatalError(fmt::sprintf("Unknown size %s", size));
}

namespace {

// Option values may come unchecked from the environment; an unknown one is refused clearly.
std::uint8_t code_of(const std::map<std::string, std::uint8_t, std::less<>>& table, std::string_view what,
                     const std::string& name) {
  // Keys match exactly, so "DIO" is refused where "dio" is found.
  auto it = table.find(name);
  if (it == table.end()) throw FatalError(fmt::sprintf("Unknown flash %s '%s'", what, name));
  return it->second;
}

}  // namespace

Bytes _update_image_flash_params(ESPLoader& esp, std::uint32_t address, const ParsedArgs& args, Bytes image) {
  // Returned untouched before header bytes 0 to 3 are read.
  if (image.size() < 8) return image;
  const std::uint8_t magic = image[0];
  const std::uint8_t old_mode = image[2];
  const std::uint8_t old_size_freq = image[3];
  // Any other address or a non-image file is written exactly as read.
  if (address != esp.BOOTLOADER_FLASH_OFFSET() || magic != ESPLoader::ESP_IMAGE_MAGIC) return image;

  const std::string& mode_name = args.flash_mode.value();
  const std::string& freq_name = args.flash_freq.value();
  const std::string& size_name = args.flash_size.value();

  std::uint8_t mode = old_mode;
  if (mode_name != "keep") mode = code_of(FLASH_MODES(), "mode", mode_name);
  // "keep" keeps the field's nibble from the old byte 3.
  std::uint8_t freq = old_size_freq & 0x0F;
  if (freq_name != "keep") freq = code_of(FLASH_FREQUENCY(), "frequency", freq_name);
  std::uint8_t size = old_size_freq & 0xF0;
  if (size_name != "keep") size = esp.parse_flash_size_arg(size_name);

  // Old byte 3 of 0x20 with size "keep" and frequency "80m" gives 0x2F; with mode "dio" the line
  // prints 0x022F.
  const auto size_freq = static_cast<std::uint8_t>(size + freq);
  if (mode != old_mode || size_freq != old_size_freq) {
    output::line("Flash params set to 0x%04x", mode * 256 + size_freq);
    // The unpatched header is kept because the digest refresh compares it with the patched one.
    const Bytes original = image;
    image[2] = mode;
    image[3] = size_freq;
    // A digest appended to the image covers the header: left as it was, the chip's ROM would
    // refuse to boot the image written.
    const ChipFamily* family = esp.chip_family();
    // With no chip family, no message about the digest is printed.
    if (family && refresh_appended_digest(original, image, family->image_extended_header))
      output::line("Image SHA-256 digest recomputed for the new flash params");
  }
  return image;
}

}  // namespace tovask
