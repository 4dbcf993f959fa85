#pragma once
// An independent reading of image files for the tests: headers, records, checksum position
// and value, CRC and digest, computed here with zlib and OpenSSL directly rather than through
// the image library.

#include <openssl/evp.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/common/bytes.h"

namespace tovask::test {

struct Record {
  std::size_t header_offs;
  std::uint32_t addr;
  Bytes data;
};

struct RecordWalk {
  std::vector<Record> records;
  std::size_t end = 0;  // just past the last record
};

// `count` records starting at `offs`; throws when the file ends first.
inline RecordWalk walk_records(const Bytes& file, std::size_t offs, std::size_t count) {
  RecordWalk walk;
  for (std::size_t i = 0; i < count; ++i) {
    if (offs + 8 > file.size()) throw std::runtime_error("record header past the end");
    const std::uint32_t addr = get_u32le(file, offs);
    const std::uint32_t len = get_u32le(file, offs + 4);
    if (offs + 8 + len > file.size()) throw std::runtime_error("record data past the end");
    walk.records.push_back({offs, addr, Bytes(file.begin() + static_cast<std::ptrdiff_t>(offs + 8),
                                              file.begin() + static_cast<std::ptrdiff_t>(offs + 8 + len))});
    offs += 8 + len;
  }
  walk.end = offs;
  return walk;
}

// The checksum position after records ending at `end`: the last byte of a 16-byte block.
inline std::size_t checksum_position(std::size_t end) { return end | 15; }

inline std::uint8_t xor_checksum(const std::vector<Record>& records, std::size_t first = 0) {
  std::uint8_t c = 0xEF;
  for (std::size_t i = first; i < records.size(); ++i)
    for (std::uint8_t b : records[i].data) c ^= b;
  return c;
}

inline std::uint32_t folded_crc32(ByteView data) {
  const auto c = static_cast<std::uint32_t>(crc32(0L, data.data(), static_cast<uInt>(data.size())));
  return (c & 0x80000000u) ? ~c : c + 1;
}

inline Bytes sha256_of(ByteView data) {
  Bytes out(32);
  unsigned len = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr);
  return out;
}

inline Bytes slice(const Bytes& b, std::size_t from, std::size_t to) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
}

}  // namespace tovask::test
