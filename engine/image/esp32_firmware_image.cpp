/*
 * Loads and builds ESP32-format images. Loading reads the common header, the extended header, each
 * segment record and the checksum, then the stored digest when the digest flag is set, and
 * verifies the result. Building writes the headers, then the flash-mapped segments with padding
 * records between them so each one's data lands at its 64 KiB page offset, then the remaining RAM
 * segments, an optional secure pad, the checksum, a patched record count and the digest. Segments
 * are cloned before building, so build() leaves the image's own segments untouched.
 */
#include "engine/image/esp32_firmware_image.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/printf.h>

#include "engine/chips/common_facts.h"
#include "engine/common/fatal_error.h"
#include "engine/common/output_sink.h"
#include "engine/image/sha256.h"

namespace tovask {
namespace {

// The record count is a single byte of the common header, patched at the end of build().
constexpr std::size_t MAX_RECORDS_IN_HEADER = 255;
// After the checksum block: the digest and the room a later signature takes.
constexpr std::uint32_t SECURE_PAD_TAIL = 112;

using SegmentList = std::vector<std::unique_ptr<ImageSegment>>;

// Stable, so segments with equal addresses keep their original order.
void sort_by_address(SegmentList& list) {
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a->addr < b->addr; });
}

}  // namespace

ESP32FirmwareImage::ESP32FirmwareImage(ImageReader& file, const ChipFamily& family) : family_(&family) {
  // Remembered so the computed digest covers exactly this image's bytes, from its first byte
  // through the checksum.
  const std::size_t start = file.pos();
  const std::size_t count = load_common_header(file, ESP_IMAGE_MAGIC);
  load_extended_header(file);
  for (std::size_t i = 0; i < count; ++i) load_segment(file);
  checksum = read_checksum(file);
  if (append_digest) {
    const std::size_t end = file.pos();
    // May return fewer than 32 bytes when the file ends early; no error is raised here.
    stored_digest = file.read(SHA256_DIGEST_LEN);
    calc_digest = sha256_digest(file.slice(start, end));
  }
  verify();
}

const ChipFamily& ESP32FirmwareImage::ROM_LOADER() const { return *family_; }

std::string ESP32FirmwareImage::default_output_name(const std::string& input_file) const {
  return strip_last_extension(input_file) + ".bin";
}

bool ESP32FirmwareImage::is_flash_addr(std::uint32_t addr) const {
  return (ROM_LOADER().irom_map_start <= addr && addr < ROM_LOADER().irom_map_end) ||
         (ROM_LOADER().drom_map_start <= addr && addr < ROM_LOADER().drom_map_end);
}

void ESP32FirmwareImage::load_extended_header(ImageReader& file) {
  const Bytes fields = file.read_exact(EXTENDED_HEADER_LEN, "the extended image header");
  wp_pin = fields[0];
  // Bytes 1-3 each pack two drive strengths, the low nibble first.
  clk_drv = fields[1] & 0xF;
  q_drv = static_cast<std::uint8_t>(fields[1] >> 4);
  d_drv = fields[2] & 0xF;
  cs_drv = static_cast<std::uint8_t>(fields[2] >> 4);
  hd_drv = fields[3] & 0xF;
  wp_drv = static_cast<std::uint8_t>(fields[3] >> 4);
  // Any value other than 0 or 1 aborts with a runtime_error rather than a FatalError.
  if (fields[APPEND_DIGEST_OFFS] > 1) {
    throw std::runtime_error(fmt::sprintf("Invalid value for append_digest field (0x%02x). Should be 0 or 1.",
                                          fields[APPEND_DIGEST_OFFS]));
  }
  append_digest = fields[APPEND_DIGEST_OFFS] == 1;
  chip_id = get_u16le(fields, CHIP_ID_OFFS);
  const bool names_chip = ROM_LOADER().boot_checks_image_chip_id;
  // Reserved bytes run up to the digest flag. When the ROM checks the chip id they start after the
  // revision fields; otherwise they start at the chip id itself, so a non-zero chip id also
  // triggers the warning.
  const std::size_t reserved_from = names_chip ? CHIP_REVISIONS_END : CHIP_ID_OFFS;
  if (std::any_of(fields.begin() + static_cast<std::ptrdiff_t>(reserved_from), fields.begin() + APPEND_DIGEST_OFFS,
                  [](std::uint8_t b) { return b != 0; })) {
    output::line("Warning: some reserved header fields have non-zero values. This image may be from a newer tovask?");
  }
  // Only a warning: the image still loads.
  if (names_chip && chip_id != ROM_LOADER().image_chip_id) {
    const ChipFamily* other = family_by_image_chip_id(chip_id);
    output::line("WARNING: This image is for chip id %d (%s), not the %s (chip id %d): its ROM will not boot it.",
                 chip_id, other ? other->chip_name : "unknown chip", ROM_LOADER().chip_name,
                 ROM_LOADER().image_chip_id);
  }
}

void ESP32FirmwareImage::save_extended_header(ImageWriter& file) const {
  // Keeps only the low four bits of each value, so the split made on load round-trips.
  auto join = [](std::uint8_t low, std::uint8_t high) {
    return static_cast<std::uint8_t>((low & 0xF) | ((high & 0xF) << 4));
  };
  file.write_u8(wp_pin);
  file.write_u8(join(clk_drv, q_drv));
  file.write_u8(join(d_drv, cs_drv));
  file.write_u8(join(hd_drv, wp_drv));
  // The family's id rather than the loaded chip_id, so a loaded image is saved with its own
  // family's id.
  const std::uint16_t id = ROM_LOADER().image_chip_id;
  file.write_u8(static_cast<std::uint8_t>(id & 0xFF));
  file.write_u8(static_cast<std::uint8_t>(id >> 8));
  // Offsets 6-14: the chip revision fields and the reserved bytes are written as zeros.
  file.write_zeros(9);
  file.write_u8(append_digest ? 1 : 0);
}

std::uint32_t ESP32FirmwareImage::get_alignment_data_needed(const ImageSegment& segment, const ImageWriter& file) {
  // Deliberately not reduced modulo 64 KiB: when the segment's offset in its page lies beyond
  // the position's, a whole extra page of padding goes in. Images in use depend on this layout.
  const std::int64_t align_past = static_cast<std::int64_t>(segment.addr % IROM_ALIGN) - 8;
  // Example: a segment at page offset 0x18 (align_past 16) with the writer at 0x200 gives 0x10000
  // - 0x200 + 16 = 0xFE10, less 8 = 0xFE08 bytes; the padding record then ends at 0x10010, and
  // after the segment's 8-byte header its data starts at 0x10018.
  std::int64_t pad_len = IROM_ALIGN - static_cast<std::int64_t>(file.pos() % IROM_ALIGN) + align_past;
  // Both 0 and a full page mean the segment's data already lands, right after its own header, at
  // the matching offset.
  if (pad_len == 0 || pad_len == IROM_ALIGN) return 0;
  pad_len -= 8;  // the padding record's own header
  // When the gap is smaller than a padding record's header, a whole extra page is added instead.
  if (pad_len < 0) pad_len += IROM_ALIGN;
  return static_cast<std::uint32_t>(pad_len);
}

std::optional<std::uint8_t> ESP32FirmwareImage::save_flash_segment(ImageWriter& file, ImageSegment& segment,
                                                                   std::optional<std::uint8_t> running) const {
  // A record that would end just past a page boundary is stretched to end 36 bytes into it.
  const std::size_t segment_end_pos = file.pos() + segment.data.size() + SEG_HEADER_LEN;
  const std::size_t segment_len_remainder = segment_end_pos % IROM_ALIGN;
  // Example: a record ending at 0x20010 leaves remainder 0x10, so 0x14 zero bytes go in and it
  // ends at 0x20024. Any end within the first 0x24 bytes of a page is stretched, and the stretch
  // changes this clone's data.
  if (segment_len_remainder < 0x24) segment.data.insert(segment.data.end(), 0x24 - segment_len_remainder, 0x00);
  return save_segment(file, segment, running);
}

std::vector<ImageOutputFile> ESP32FirmwareImage::build(const std::string& name) const {
  ImageWriter file;
  write_common_header(file, segments.size());
  save_extended_header(file);
  // The running checksum starts from the magic seed, and each save_segment call returns it
  // updated.
  std::optional<std::uint8_t> running = ESP_CHECKSUM_MAGIC;

  SegmentList flash_segments, ram_segments;
  for (const auto& segment : segments) {
    (is_flash_addr(segment->addr) ? flash_segments : ram_segments).push_back(segment->clone());
  }
  sort_by_address(flash_segments);
  sort_by_address(ram_segments);

  // After sorting, comparing neighbours finds any two flash segments that share a 64 KiB page.
  for (std::size_t i = 1; i < flash_segments.size(); ++i) {
    const ImageSegment& segment = *flash_segments[i];
    const ImageSegment& last = *flash_segments[i - 1];
    if (segment.addr / IROM_ALIGN == last.addr / IROM_ALIGN) {
      throw FatalError(fmt::sprintf(
          "Segment loaded at 0x%08x lands in same 64KB flash mapping as segment loaded at 0x%08x. Can't generate "
          "binary. Suggest changing linker script or ELF to merge sections.",
          segment.addr, last.addr));
    }
  }

  std::size_t total_segments = 0;
  std::size_t next_flash = 0;
  std::size_t next_ram = 0;
  // next_flash advances only when a flash segment is written, so after each padding record the
  // same segment is checked again until it needs no padding.
  while (next_flash < flash_segments.size()) {
    ImageSegment& segment = *flash_segments[next_flash];
    const std::uint32_t pad_len = get_alignment_data_needed(segment, file);
    if (pad_len > 0) {
      // Fill the gap with the start of a RAM segment when one is left, else with zeros.
      if (next_ram < ram_segments.size() && pad_len > SEG_HEADER_LEN) {
        ImageSegment& ram = *ram_segments[next_ram];
        const std::unique_ptr<ImageSegment> pad_segment = ram.split_image(pad_len);
        // The same RAM segment stays current until all of it has been split away.
        if (ram.data.empty()) ++next_ram;
        running = save_segment(file, *pad_segment, running);
      } else {
        running = save_segment(file, ImageSegment(0, Bytes(pad_len, 0x00)), running);
      }
      ++total_segments;
    } else {
      running = save_flash_segment(file, segment, running);
      ++next_flash;
      ++total_segments;
    }
  }
  // The RAM segments, or what remains of them, follow in address order.
  for (; next_ram < ram_segments.size(); ++next_ram) {
    running = save_segment(file, *ram_segments[next_ram], running);
    ++total_segments;
  }

  if (secure_pad) {
    if (!append_digest) throw FatalError("secure_pad only applies if a SHA-256 digest is also appended to the image");
    // Example: a writer at 0x12340 gives align_past 0x2348 and a pad of 0xDC38. The pad record
    // ends at 0x1FF80, and the 16-byte checksum block plus 112 bytes bring the end to 0x20000.
    // Adding two pages keeps the value non-negative before the modulo.
    const std::uint32_t align_past = static_cast<std::uint32_t>((file.pos() + SEG_HEADER_LEN) % IROM_ALIGN);
    // 16 bytes for the checksum block, then the digest and signature room.
    const std::uint32_t pad_len = (IROM_ALIGN + IROM_ALIGN - align_past - 16 - SECURE_PAD_TAIL) % IROM_ALIGN;
    running = save_segment(file, ImageSegment(0, Bytes(pad_len, 0x00)), running);
    ++total_segments;
  }

  append_checksum(file, *running);
  if (total_segments > MAX_RECORDS_IN_HEADER) {
    throw FatalError(fmt::sprintf("Cannot save an image with %d segment records: the header holds at most 255",
                                  total_segments));
  }
  Bytes& data = file.data();
  // Byte 1 of the common header is the record count. write_common_header wrote segments.size(),
  // but padding and split records change that number.
  data[1] = static_cast<std::uint8_t>(total_segments);
  if (append_digest) {
    // The digest covers everything written so far, the checksum included, and is appended after
    // it.
    const Digest digest = sha256_digest(data);
    file.write(digest);
  }
  return {{name, std::move(data)}};
}

}  // namespace tovask
