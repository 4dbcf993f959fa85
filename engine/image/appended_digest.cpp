/*
 * Finds the digest by walking the segment records after the header, then recomputes it over a
 * patched image only when the original's stored digest still matched its own bytes.
 */
#include "engine/image/appended_digest.h"

#include <algorithm>

#include "engine/common/image_layout.h"
#include "engine/image/sha256.h"

namespace tovask {

std::optional<std::size_t> appended_digest_offset(ByteView image, std::size_t extended_header) {
  using namespace image_layout;
  const std::size_t header = COMMON_HEADER_BYTES + extended_header;
  if (extended_header == 0 || image.size() < header || image[header - 1] != 1) return std::nullopt;
  std::size_t at = header;
  for (std::size_t i = 0; i < image[1]; ++i) {
    // Subtracting from the size, which `at` never exceeds, avoids the overflow that `at + length`
    // could hit.
    if (image.size() - at < SEGMENT_HEADER_BYTES) return std::nullopt;
    const std::uint32_t length = get_u32le(image, at + 4);
    at += SEGMENT_HEADER_BYTES;
    if (image.size() - at < length) return std::nullopt;
    at += length;
  }
  // Steps past the zero padding and the checksum byte, which sits one short of an alignment
  // boundary; e.g. with an alignment of 16, at 0x25 puts the checksum at 0x2F and the digest at
  // 0x30.
  const std::size_t digest_at = at + (CHECKSUM_ALIGN - 1 - at % CHECKSUM_ALIGN) + 1;
  if (digest_at > image.size() || image.size() - digest_at < DIGEST_BYTES) return std::nullopt;
  return digest_at;
}

bool refresh_appended_digest(ByteView original, Bytes& patched, std::size_t extended_header) {
  const auto at = appended_digest_offset(original, extended_header);
  if (!at || patched.size() != original.size()) return false;
  const auto before = sha256_digest(original.first(*at));
  if (!std::equal(before.begin(), before.end(), original.begin() + static_cast<std::ptrdiff_t>(*at))) return false;
  const auto after = sha256_digest(ByteView(patched).first(*at));
  std::copy(after.begin(), after.end(), patched.begin() + static_cast<std::ptrdiff_t>(*at));
  return true;
}

}  // namespace tovask
