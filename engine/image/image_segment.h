#pragma once
// One block of an image's bytes and the address the chip loads it at.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/common/bytes.h"

namespace tovask {

class ImageSegment {
 public:
  // Data at a non-zero address is padded with 0x00 to a multiple of 4; at address 0 (padding
  // records, relocated copies) it is kept exactly as given.
  ImageSegment(std::uint32_t addr, Bytes data, std::optional<std::size_t> file_offs = std::nullopt);
  virtual ~ImageSegment() = default;
  ImageSegment(const ImageSegment&) = default;
  ImageSegment& operator=(const ImageSegment&) = default;

  std::uint32_t addr;
  Bytes data;
  // For a segment read from a file: the offset of its 8-byte record header.
  std::optional<std::size_t> file_offs;
  bool include_in_checksum = true;

  // A copy of the same kind (an ELF section stays one, with its name).
  virtual std::unique_ptr<ImageSegment> clone() const;

  // A plain segment holding the same data at new_addr, with file offset 0.
  ImageSegment copy_with_new_addr(std::uint32_t new_addr) const;

  // Moves the first n bytes into a copy of this segment (at this address) and returns it; this
  // segment keeps the rest and its address grows by n. Neither is re-padded nor keeps a file offset.
  std::unique_ptr<ImageSegment> split_image(std::size_t n);

  void pad_to_alignment(std::size_t alignment);

  // "len 0x%05x load 0x%08x", then " file_offs 0x%08x" when the offset is known.
  virtual std::string repr() const;
};

}  // namespace tovask
