#pragma once
// Raw byte strings and the little-endian packing every loader packet and image uses.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovask {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

inline void append(Bytes& out, ByteView more) { out.insert(out.end(), more.begin(), more.end()); }

inline void put_u16le(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void put_u32le(Bytes& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Packs a sequence of 32-bit words, the shape of most request payloads.
inline Bytes pack_u32le(std::initializer_list<std::uint32_t> words) {
  Bytes out;
  out.reserve(words.size() * 4);
  for (auto w : words) put_u32le(out, w);
  return out;
}

inline std::uint16_t get_u16le(ByteView b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

inline std::uint32_t get_u32le(ByteView b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// a / b rounded up, for counting the blocks that hold a byte count.
inline std::uint32_t div_roundup(std::uint32_t a, std::uint32_t b) {
  return static_cast<std::uint32_t>((std::uint64_t{a} + b - 1) / b);
}

// The data padded with `pad_character` up to a multiple of `alignment`.
inline Bytes pad_to(ByteView data, std::size_t alignment, std::uint8_t pad_character = 0xFF) {
  Bytes out(data.begin(), data.end());
  const std::size_t r = data.size() % alignment;
  if (r != 0) out.insert(out.end(), alignment - r, pad_character);
  return out;
}

}  // namespace tovask
