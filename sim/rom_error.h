#pragma once
// The error codes a ROM loader puts in the second status byte of a failed answer.

#include <cstdint>

#include "protocol/loader_protocol.h"

namespace tovask::sim {

enum class RomError : std::uint8_t {
  none = 0x00,
  invalid_message = LOADER_ROM_INVALID_MESSAGE,  // unknown command, wrong data length, malformed fields
  failed = LOADER_ROM_FAILED,                    // understood, but cannot be carried out now
  bad_checksum = LOADER_ROM_BAD_CHECKSUM,        // a data block whose checksum does not match
  flash_write = LOADER_ROM_FLASH_WRITE,          // a write or erase outside the flash
  flash_read = LOADER_ROM_FLASH_READ,            // a read outside the flash
  flash_read_length = LOADER_ROM_FLASH_READ_LENGTH,
  deflate = LOADER_ROM_DEFLATE,                  // a compressed stream that does not inflate
};

}  // namespace tovask::sim
