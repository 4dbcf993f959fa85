#pragma once
// The CRC trailer of ESP8266 version 2 images: the standard CRC-32, then folded so the value
// never has its top bit set (set: the register before the final inversion; clear: plus one).

#include <cstdint>

#include "engine/common/bytes.h"

namespace tovask {

std::uint32_t esp8266_crc32(ByteView data);

}  // namespace tovask
