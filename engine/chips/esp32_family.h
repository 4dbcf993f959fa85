#pragma once
// The ESP32 family's description.

#include <array>
#include <cstdint>
#include <string_view>

#include "engine/chips/chip_family.h"

namespace tovask {

// What the UART date register reads on an ESP32.
inline constexpr std::uint32_t ESP32_DATE_REG_VALUE = 0x15122500;
// The settings --override-vddsdio may force on its flash supply regulator.
inline constexpr std::array<std::string_view, 3> ESP32_VDDSDIO_CHOICES = {"1.8V", "1.9V", "OFF"};

const ChipFamily& esp32_family();

}  // namespace tovask
