/*
 * Shared reading and writing of the image format: the 8-byte common header, segment records of
 * address, length and data, and a checksum byte placed as the last byte of a 16-byte block.
 * Loading reads the header, then each segment, then the checksum; saving writes the header, then
 * each segment through save_segment, which may drop an ELF digest into the data, then the
 * checksum. save builds every output file and checks the digest's placement before writing any of
 * them.
 */
#include "engine/image/base_firmware_image.h"

#include <algorithm>

#include <fmt/printf.h>

#include "engine/chips/common_facts.h"
#include "engine/common/fatal_error.h"
#include "engine/common/file_io.h"
#include "engine/common/output_sink.h"
#include "protocol/loader_checksum.h"

namespace tovask {
namespace {

constexpr std::size_t MAX_SEGMENTS = 16;
constexpr std::size_t MAX_RECORDS_IN_HEADER = 255;

}  // namespace

void BaseFirmwareImage::save(const std::string& name) const {
  const std::vector<ImageOutputFile> files = build(name);
  // The digest goes into a segment's data in the image file proper (the last one: a version 1
  // image's IROM file comes first); an offset no segment holds would leave it out.
  if (elf_sha256 && !files.empty()) {
    const Bytes& image = files.back().data;
    const std::size_t at = elf_sha256_offset;
    // The digest counts as placed only when the bytes at that offset of the built file equal it;
    // otherwise the throw comes before any file is written.
    if (at > image.size() || image.size() - at < elf_sha256->size() ||
        !std::equal(elf_sha256->begin(), elf_sha256->end(), image.begin() + static_cast<std::ptrdiff_t>(at))) {
      throw FatalError(fmt::sprintf(
          "Can not place SHA256 digest at elf_sha256_offset=0x%x: no segment's data holds it in this image of %d "
          "bytes. Nothing was written.",
          std::uint64_t{elf_sha256_offset}, image.size()));
    }
  }
  for (const ImageOutputFile& file : files) write_file_atomically(file.name, file.data);
}

std::size_t BaseFirmwareImage::load_common_header(ImageReader& file, std::uint8_t expected_magic) {
  // Bytes in order: magic, segment count, flash mode, flash size and frequency, then the
  // little-endian entry point, the same order write_common_header writes.
  const Bytes header = file.read_exact(8, "the image header");
  flash_mode = header[2];
  flash_size_freq = header[3];
  entrypoint = get_u32le(header, 4);
  if (header[0] != expected_magic) throw FatalError(fmt::sprintf("Invalid firmware image magic=0x%x", header[0]));
  return header[1];
}

void BaseFirmwareImage::verify() const {
  // This bound of 16 is tighter than the 255 records that write_common_header's count byte allows.
  if (segments.size() > MAX_SEGMENTS) {
    throw FatalError(fmt::sprintf(
        "Invalid segment count %d (max 16). Usually this indicates a linker script problem.", segments.size()));
  }
}

ImageSegment& BaseFirmwareImage::load_segment(ImageReader& file, bool is_irom_segment) {
  // Position of the record header, taken before it is read, and kept with the segment.
  const std::size_t file_offs = file.pos();
  const Bytes header = file.read_exact(SEG_HEADER_LEN, "a segment record header");
  const std::uint32_t offset = get_u32le(header, 0);
  const std::uint32_t size = get_u32le(header, 4);
  warn_if_unusual_segment(offset, size, is_irom_segment);
  Bytes data = file.read(size);
  if (data.size() < size) {
    throw FatalError(
        fmt::sprintf("End of file reading segment 0x%x, length %d (actual length %d)", offset, std::uint64_t{size}, data.size()));
  }
  // Each segment lives in its own allocation, so the returned reference stays valid when later
  // loads grow the vector.
  segments.push_back(std::make_unique<ImageSegment>(offset, std::move(data), file_offs));
  return *segments.back();
}

void BaseFirmwareImage::warn_if_unusual_segment(std::uint32_t offset, std::size_t size, bool is_irom_segment) const {
  if (is_irom_segment) return;
  // Only a warning: a segment outside that address range or over 64 KiB is still loaded.
  if (offset > 0x40200000 || offset < 0x3FFE0000 || size > 65536) {
    output::line("WARNING: Suspicious segment 0x%x, length %d", offset, size);
  }
}

Bytes BaseFirmwareImage::maybe_patch_segment_data(const ImageWriter& file, Bytes data) const {
  if (!elf_sha256) return data;
  // save_segment calls this before writing the record header, so this position is where the record
  // starts.
  const std::size_t file_pos = file.pos();
  const std::size_t segment_len = data.size();
  const std::size_t offset = elf_sha256_offset;
  // The window starts at the record header but is only as long as the data.
  if (file_pos <= offset && offset < file_pos + segment_len) {
    const std::size_t patch_offset = offset - file_pos;
    // Throws when the digest would start inside the record header or when patch_offset + 32 passes
    // the data length; e.g. position 0x18, offset 0x30 and 0x100 bytes of data give patch_offset
    // 0x18 and a copy at data[0x10].
    if (patch_offset < SEG_HEADER_LEN || patch_offset + SHA256_DIGEST_LEN > segment_len) {
      throw FatalError(fmt::sprintf(
          "Can not place SHA256 digest on segment boundary(elf_sha256_offset=%d, file_pos=%d, segment_size=%d)",
          offset, file_pos, segment_len));
    }
    std::copy(elf_sha256->begin(), elf_sha256->end(),
              data.begin() + static_cast<std::ptrdiff_t>(patch_offset - SEG_HEADER_LEN));
  }
  return data;
}

std::optional<std::uint8_t> BaseFirmwareImage::save_segment(ImageWriter& file, const ImageSegment& segment,
                                                            std::optional<std::uint8_t> checksum_in) const {
  const Bytes data = maybe_patch_segment_data(file, segment.data);
  if (data.size() > UINT32_MAX) throw FatalError(fmt::sprintf("Segment at 0x%08x is too large for an image", segment.addr));
  file.write_u32(segment.addr);
  file.write_u32(static_cast<std::uint32_t>(data.size()));
  file.write(data);
  if (!checksum_in) return std::nullopt;
  // The checksum is chained over the possibly patched data, the bytes actually written.
  return loader_checksum(data, *checksum_in);
}

std::uint8_t BaseFirmwareImage::read_checksum(ImageReader& file) const {
  // Skips to the last byte of the current 16-byte block; e.g. position 0x25 skips 10 bytes to
  // 0x2F.
  align_file_position(file, 16);
  return file.read_exact(1, "the checksum byte")[0];
}

std::uint8_t BaseFirmwareImage::calculate_checksum() const {
  // Starts from ESP_CHECKSUM_MAGIC and folds in each segment whose include_in_checksum is set, in
  // segment order.
  std::uint8_t result = ESP_CHECKSUM_MAGIC;
  for (const auto& segment : segments) {
    if (segment->include_in_checksum) result = loader_checksum(segment->data, result);
  }
  return result;
}

void BaseFirmwareImage::append_checksum(ImageWriter& file, std::uint8_t checksum_byte) const {
  align_file_position(file, 16);
  file.write_u8(checksum_byte);
}

void BaseFirmwareImage::write_common_header(ImageWriter& file, std::size_t segment_count) const {
  if (segment_count > MAX_RECORDS_IN_HEADER) {
    throw FatalError(fmt::sprintf("Cannot save an image with %d segment records: the header holds at most 255",
                                  segment_count));
  }
  file.write_u8(ESP_IMAGE_MAGIC);
  file.write_u8(static_cast<std::uint8_t>(segment_count));
  file.write_u8(flash_mode);
  file.write_u8(flash_size_freq);
  file.write_u32(entrypoint);
}

bool BaseFirmwareImage::is_irom_addr(std::uint32_t addr) const {
  return ROM_LOADER().irom_map_start <= addr && addr < ROM_LOADER().irom_map_end;
}

const ImageSegment* BaseFirmwareImage::get_irom_segment() const {
  std::vector<const ImageSegment*> irom;
  for (const auto& segment : segments) {
    if (is_irom_addr(segment->addr)) irom.push_back(segment.get());
  }
  // More than one segment in the IROM range is an error; none gives nullptr.
  if (irom.size() > 1) throw FatalError(fmt::sprintf("Found %d segments that could be irom0. Bad ELF file?", irom.size()));
  return irom.empty() ? nullptr : irom.front();
}

std::vector<const ImageSegment*> BaseFirmwareImage::get_non_irom_segments() const {
  // With no IROM segment this is nullptr and every segment is returned, in order.
  const ImageSegment* irom = get_irom_segment();
  std::vector<const ImageSegment*> rest;
  for (const auto& segment : segments) {
    if (segment.get() != irom) rest.push_back(segment.get());
  }
  return rest;
}

void BaseFirmwareImage::align_file_position(ImageWriter& file, std::size_t size) {
  // size must be nonzero; a position already one short of a boundary adds nothing.
  file.write_zeros(size - 1 - file.pos() % size);
}

void BaseFirmwareImage::align_file_position(ImageReader& file, std::size_t size) {
  file.skip(size - 1 - file.pos() % size);
}

std::string strip_last_extension(const std::string& name) {
  const std::size_t slash = name.find_last_of('/');
  const std::size_t component = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = name.find_last_of('.');
  // E.g. "a/b.elf" gives "a/b", while ".elf" and "dir.d/app" stay as they are, their last dot
  // lying at or before the start of the final component.
  if (dot == std::string::npos || dot <= component) return name;
  return name.substr(0, dot);
}

}  // namespace tovask
