#pragma once
// The ESP32-C3 family's description: a RISC-V chip whose UART date-register address holds no
// date code, so it is told apart by the security information or its ROM's magic word.

#include <array>
#include <cstdint>

#include "engine/chips/chip_family.h"

namespace tovask {

// The chip id of the family's boot images and of its security information.
inline constexpr std::uint16_t ESP32C3_IMAGE_CHIP_ID = 5;

// UNCONFIRMED: what the word at ROM_MAGIC_ADDR reads on an ESP32-C3, one value per ROM
// revision. A first real board must read one of these there (detection falls back to it when
// the security-information request is refused).
inline constexpr std::array<std::uint32_t, 4> ESP32C3_ROM_MAGIC_VALUES = {0x6921506F, 0x1B31506F, 0x4881606F,
                                                                          0x4361606F};

// The eFuse block: the read registers of block 1 (MAC and system data), word n at
// ESP32C3_EFUSE_RD_MAC_SPI_SYS_0 + 4 * n.
inline constexpr std::uint32_t ESP32C3_EFUSE_BASE = 0x60008800;
inline constexpr std::uint32_t ESP32C3_EFUSE_RD_MAC_SPI_SYS_0 = ESP32C3_EFUSE_BASE + 0x44;

const ChipFamily& esp32c3_family();

}  // namespace tovask
