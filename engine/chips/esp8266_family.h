#pragma once
// The ESP8266 family's description.

#include <cstdint>

#include "engine/chips/chip_family.h"

namespace tovask {

// What the UART date register reads on an ESP8266.
inline constexpr std::uint32_t ESP8266_DATE_REG_VALUE = 0x00062000;

const ChipFamily& esp8266_family();

}  // namespace tovask
