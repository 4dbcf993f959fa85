#pragma once
// write_flash --skip-unchanged: compare the chip's digest of each 4 KiB sector with the image's
// and send only the runs of sectors that differ, each run a write of its own (its own begin,
// so a sector that is skipped is never erased).

#include <cstdint>
#include <functional>

#include "engine/common/bytes.h"
#include "engine/loader/esp_loader.h"

namespace tovask::operations {

// Writes `image` (already padded and patched) at `address` (a multiple of 4096): sends each run
// of differing sectors through `send` (address, the run's bytes), then prints how many bytes
// were skipped. The file's last sector, when the file ends inside it, is compared as the write
// would leave it: the file's bytes, then 0xFF to the sector's end (the write erases the whole
// sector), so it is skipped only when the flash already holds exactly that.
using SendRange = std::function<void(std::uint32_t address, const Bytes& data)>;
void write_changed_sectors(ESPLoader& esp, std::uint32_t address, const Bytes& image, const SendRange& send);

// What write_flash refuses before anything is erased when --skip-unchanged is given: a loader
// without sector digests, and --erase-all (which would leave nothing to compare against).
void check_skip_unchanged(const ESPLoader& esp, bool erase_all);

}  // namespace tovask::operations
