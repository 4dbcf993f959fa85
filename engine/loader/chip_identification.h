#pragma once
// Which family a synchronised ROM loader belongs to: the UART date register first (the
// ESP8266's and the ESP32's date codes; nothing else is asked of them); when it names no
// family, the security-information request, whose answer carries the image chip id; when that
// is refused or short, the ROM's magic word.

#include <cstdint>

#include "engine/chips/chip_family.h"
#include "engine/loader/loader_link.h"

namespace tovask {

struct ChipIdentity {
  const ChipFamily* family = nullptr;  // nullptr: no family answers
  std::uint32_t date_reg = 0;          // what the UART date register read
};

// The security-information answer: flags, flash crypt count, 7 key purposes, chip id, ECO
// version (UNCONFIRMED layout, docs/hardware-facts.md).
inline constexpr std::size_t SECURITY_INFO_LENGTH = 20;
inline constexpr std::size_t SECURITY_INFO_CHIP_ID_OFFS = 12;

// Asks the loader behind `link`; a failing or time-out register read of the date register
// passes through, a refused or unanswered security-information request or magic-word read only
// leaves the next step to decide.
ChipIdentity identify_chip_family(LoaderLink& link);

}  // namespace tovask
