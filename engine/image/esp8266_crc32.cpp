#include "engine/image/esp8266_crc32.h"

#include <zlib.h>

#include <algorithm>

namespace tovask {

std::uint32_t esp8266_crc32(ByteView data) {
  // zlib's crc32 is the reflected 0xEDB88320 CRC with initial and final inversion; feed it in
  // pieces its length type can hold.
  uLong crc = crc32(0L, Z_NULL, 0);
  std::size_t done = 0;
  while (done < data.size()) {
    const std::size_t n = std::min<std::size_t>(data.size() - done, 1u << 30);
    crc = crc32(crc, data.data() + done, static_cast<uInt>(n));
    done += n;
  }
  const auto c = static_cast<std::uint32_t>(crc);
  return (c & 0x80000000u) ? (c ^ 0xFFFFFFFFu) : c + 1;
}

}  // namespace tovask
