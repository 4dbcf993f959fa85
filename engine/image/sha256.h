#pragma once
// SHA-256 digests of images and ELF files.

#include <array>
#include <cstdint>

#include "engine/common/bytes.h"

namespace tovask {

std::array<std::uint8_t, 32> sha256_digest(ByteView data);

}  // namespace tovask
