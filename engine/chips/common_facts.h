#pragma once
// Facts every family shares: the first byte of a boot image, the checksum seed, and the
// flash's erase sector.

#include <cstdint>

#include "protocol/loader_protocol.h"

namespace tovask {

inline constexpr std::uint8_t ESP_IMAGE_MAGIC = 0xE9;
inline constexpr std::uint8_t ESP_CHECKSUM_MAGIC = LOADER_CHECKSUM_SEED;
inline constexpr std::uint32_t FLASH_SECTOR_SIZE = 0x1000;

}  // namespace tovask
