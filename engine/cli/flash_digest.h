#pragma once
// The chip's confirmation that a flash range holds given bytes: its MD5 digest of the range
// against the digest of the bytes.

#include <cstdint>

#include "engine/common/bytes.h"
#include "engine/loader/esp_loader.h"

namespace tovask::operations {

// Returns normally when the chip's digest of data.size() bytes at `address` is the digest of
// `data`. Otherwise prints both digests and that of as many 0xFF bytes (an erased range), and
// throws FatalError "MD5 of file does not match data in flash!". A loader that cannot compute
// digests throws NotImplementedInROMError before anything is sent.
void confirm_flash_digest(ESPLoader& esp, std::uint32_t address, ByteView data);

}  // namespace tovask::operations
