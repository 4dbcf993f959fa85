#pragma once
// write_flash --skip-unchanged: compare the chip's digest of each 4 KiB sector with the image's
// and send only the runs of sectors that differ, each run a write of its own (its own begin,
// so a sector that is skipped is never erased) confirmed by the chip's digest of that run. So
// every sector is proven once, and the flash is read once.

#include <cstdint>
#include <functional>

#include "engine/common/bytes.h"
#include "engine/loader/esp_loader.h"

namespace tovask::operations {

// Writes `image` (already padded and patched) at `address` (a multiple of 4096): sends each run
// of differing sectors through `send` (address, the run's bytes) and has the chip confirm the
// run by its digest, then prints how many bytes were skipped. Returns only when every sector
// is proven to hold the image: it matched before the write, or its run was confirmed after.
// A run whose digest differs ends the write with the digest mismatch FatalError (the rest is
// not written). The file's last sector, when the file ends inside it, is compared as the write
// would leave it: the file's bytes, then 0xFF to the sector's end (the write erases the whole
// sector), so it is skipped only when the flash already holds exactly that; a run that ends
// there is confirmed over the file's bytes.
using SendRange = std::function<void(std::uint32_t address, const Bytes& data)>;
void write_changed_sectors(ESPLoader& esp, std::uint32_t address, const Bytes& image, const SendRange& send);

// What write_flash refuses before anything is erased when --skip-unchanged is given: a loader
// without sector digests, and --erase-all (which would leave nothing to compare against).
void check_skip_unchanged(const ESPLoader& esp, bool erase_all);

}  // namespace tovask::operations
