#pragma once
// The error codes a ROM loader puts in the second status byte of a failed answer.

#include <cstdint>

namespace tovask::sim {

enum class RomError : std::uint8_t {
  none = 0x00,
  invalid_message = 0x05,   // unknown command, wrong data length, malformed fields
  failed = 0x06,            // the command is understood but cannot be carried out now
  bad_checksum = 0x07,      // a data block whose checksum does not match
  flash_write = 0x08,       // a write or erase outside the flash
  flash_read = 0x09,        // a read outside the flash
  flash_read_length = 0x0A,
  deflate = 0x0B,           // a compressed stream that does not inflate
};

}  // namespace tovask::sim
