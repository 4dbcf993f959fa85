#pragma once
// The fixed sizes of a firmware image in flash, shared by the image code and by the simulated
// board's boot, which both walk an image's segments: an 8-byte common header (magic, segment
// count, flash mode, flash size and frequency, entry point), each segment behind an 8-byte
// header (load address, length), a checksum byte that ends a 16-byte block, then optionally
// a SHA-256 digest of all of it.

#include <cstddef>

namespace tovask::image_layout {

constexpr std::size_t COMMON_HEADER_BYTES = 8;
constexpr std::size_t SEGMENT_HEADER_BYTES = 8;
constexpr std::size_t CHECKSUM_ALIGN = 16;
constexpr std::size_t DIGEST_BYTES = 32;

}  // namespace tovask::image_layout
