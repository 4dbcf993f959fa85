#pragma once
// What every image format shares: the segments, the common header, segment records, the
// checksum and its place, and the insertion of an ELF file's digest while saving.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/chips/chip_family.h"
#include "engine/common/bytes.h"
#include "engine/common/image_layout.h"
#include "engine/image/image_reader.h"
#include "engine/image/image_segment.h"
#include "engine/image/image_writer.h"

namespace tovask {

// One file a save produces, built whole in memory.
struct ImageOutputFile {
  std::string name;
  Bytes data;
};

class BaseFirmwareImage {
 public:
  static constexpr std::size_t SEG_HEADER_LEN = image_layout::SEGMENT_HEADER_BYTES;
  static constexpr std::size_t SHA256_DIGEST_LEN = image_layout::DIGEST_BYTES;
  using Digest = std::array<std::uint8_t, SHA256_DIGEST_LEN>;

  BaseFirmwareImage() = default;
  virtual ~BaseFirmwareImage() = default;
  BaseFirmwareImage(const BaseFirmwareImage&) = delete;
  BaseFirmwareImage& operator=(const BaseFirmwareImage&) = delete;

  std::vector<std::unique_ptr<ImageSegment>> segments;
  std::uint32_t entrypoint = 0;
  std::uint8_t flash_mode = 0;
  std::uint8_t flash_size_freq = 0;
  // As read from a file; loaded images only.
  std::optional<std::uint8_t> checksum;
  int version = 1;
  std::optional<Digest> elf_sha256;
  std::uint32_t elf_sha256_offset = 0;

  // The chip family whose facts (flash size codes, mapped ranges) apply to this image.
  virtual const ChipFamily& ROM_LOADER() const = 0;

  // The output name used when none is given, from the input file's name.
  virtual std::string default_output_name(const std::string& input_file) const = 0;
  // Every file a save under `name` writes, built in memory; throws before anything is written.
  virtual std::vector<ImageOutputFile> build(const std::string& name) const = 0;
  // Builds every file, then writes each one atomically.
  void save(const std::string& name) const;

  std::size_t load_common_header(ImageReader& file, std::uint8_t expected_magic);
  virtual void verify() const;
  ImageSegment& load_segment(ImageReader& file, bool is_irom_segment = false);
  virtual void warn_if_unusual_segment(std::uint32_t offset, std::size_t size, bool is_irom_segment) const;
  virtual Bytes maybe_patch_segment_data(const ImageWriter& file, Bytes data) const;
  virtual std::optional<std::uint8_t> save_segment(ImageWriter& file, const ImageSegment& segment,
                                                   std::optional<std::uint8_t> checksum = std::nullopt) const;
  virtual std::uint8_t read_checksum(ImageReader& file) const;
  virtual std::uint8_t calculate_checksum() const;
  virtual void append_checksum(ImageWriter& file, std::uint8_t checksum) const;
  virtual void write_common_header(ImageWriter& file, std::size_t segment_count) const;
  virtual bool is_irom_addr(std::uint32_t addr) const;
  virtual const ImageSegment* get_irom_segment() const;
  virtual std::vector<const ImageSegment*> get_non_irom_segments() const;

  // Moves the position forward by size - 1 - (pos mod size): writing adds zero bytes, reading skips.
  static void align_file_position(ImageWriter& file, std::size_t size);
  static void align_file_position(ImageReader& file, std::size_t size);
};

// The input name without its last extension (a leading dot of the final component is no extension).
std::string strip_last_extension(const std::string& name);

}  // namespace tovask
