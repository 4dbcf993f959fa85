#pragma once
// SHA-256 digests of images and ELF files.

#include <array>
#include <cstdint>
#include <string>

#include "engine/common/bytes.h"

namespace tovask {

std::array<std::uint8_t, 32> sha256_digest(ByteView data);
// 64 lowercase hexadecimal characters.
std::string hex_lower(ByteView data);

}  // namespace tovask
