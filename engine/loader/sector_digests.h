#pragma once
// The MD5 of every 4 KiB sector of a flash range, computed by our flasher stub in one request
// whose digests come back in frames of their own after the answer. ROM loaders do not have it.

#include <array>
#include <cstdint>
#include <vector>

#include "engine/loader/esp_loader.h"

namespace tovask {

using SectorDigest = std::array<std::uint8_t, LOADER_SECTOR_MD5_DIGEST_SIZE>;

// offset and size are multiples of 4096 (FatalError otherwise, before anything is sent); one
// digest per sector, in address order. Through a ROM loader: NotImplementedInROMError.
std::vector<SectorDigest> flash_sector_md5s(ESPLoader& esp, std::uint32_t offset, std::uint32_t size);

}  // namespace tovask
