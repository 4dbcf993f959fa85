/*
 * Writes an image while leaving alone the flash sectors that already hold it. Each sector's digest
 * is computed locally, padded as the write would leave it, and compared with the digest the chip
 * reports. Consecutive differing sectors are sent as one run and confirmed before the next run
 * starts. check_skip_unchanged is meant to run first, refusing the combinations that cannot work.
 */
#include "engine/cli/skip_unchanged.h"

#include <algorithm>

#include <fmt/printf.h>

#include "engine/cli/flash_digest.h"
#include "engine/common/md5.h"
#include "engine/common/output_sink.h"
#include "engine/loader/capability_guards.h"
#include "engine/loader/errors.h"
#include "engine/loader/sector_digests.h"

namespace tovask::operations {
namespace {

constexpr std::uint32_t kSector = LOADER_SECTOR_MD5_SECTOR_SIZE;

// The digest of sector i of the image as the flash holds it after the image is written.
SectorDigest local_digest(const Bytes& image, std::size_t i) {
  // With 4096-byte sectors, a 10000-byte image has three; sector 2 covers bytes 8192 to 10000, so
  // its 1808 file bytes are followed by 2288 bytes of 0xFF.
  const std::size_t from = i * kSector;
  const std::size_t to = std::min<std::size_t>(image.size(), from + kSector);
  ByteView bytes = ByteView(image).subspan(from, to - from);
  Bytes sector;
  if (bytes.size() < kSector) {
    sector.assign(bytes.begin(), bytes.end());
    sector.resize(kSector, 0xFF);
    bytes = sector;
  }
  const Bytes digest = md5_digest(bytes);
  SectorDigest out;
  // Keeps only as many leading digest bytes as SectorDigest holds.
  std::copy_n(digest.begin(), out.size(), out.begin());
  return out;
}

}  // namespace

void check_skip_unchanged(const ESPLoader& esp, bool erase_all) {
  if (erase_all) {
    throw FatalError(
        "--skip-unchanged and --erase-all cannot be combined: erasing the whole flash first leaves no sector "
        "unchanged. Nothing was written; leave out one of them.");
  }
  if (!supports(esp, Capability::flash_services)) {
    throw FatalError(fmt::sprintf(
        "--skip-unchanged needs the flasher stub to compute the digest of each flash sector, which the %s ROM "
        "loader cannot do. Nothing was written; leave out --no-stub, or --skip-unchanged.",
        esp.CHIP_NAME()));
  }
}

void write_changed_sectors(ESPLoader& esp, std::uint32_t address, const Bytes& image, const SendRange& send) {
  // Rounds up so a partly filled last sector is still compared.
  const std::size_t sectors = (image.size() + kSector - 1) / kSector;
  const std::vector<SectorDigest> flash =
      flash_sector_md5s(esp, address, static_cast<std::uint32_t>(sectors * kSector));

  std::vector<bool> differs(sectors);
  for (std::size_t i = 0; i < sectors; ++i) differs[i] = flash[i] != local_digest(image, i);

  std::size_t skipped_bytes = 0;
  std::size_t skipped_sectors = 0;
  for (std::size_t i = 0; i < sectors;) {
    const std::size_t from = i * kSector;
    if (!differs[i]) {
      // A skipped last sector counts only the file's bytes, not its padding.
      skipped_bytes += std::min<std::size_t>(image.size(), from + kSector) - from;
      ++skipped_sectors;
      ++i;
      continue;
    }
    // Extends the run over every following differing sector, so [differs, same, differs, differs]
    // sends sector 0 alone, skips 1, and sends 2 and 3 as one write.
    std::size_t end = i + 1;
    while (end < sectors && differs[end]) ++end;
    const std::size_t to = std::min<std::size_t>(image.size(), end * kSector);
    const Bytes run(image.begin() + static_cast<std::ptrdiff_t>(from), image.begin() + static_cast<std::ptrdiff_t>(to));
    send(address + static_cast<std::uint32_t>(from), run);
    confirm_flash_digest(esp, address + static_cast<std::uint32_t>(from), run);
    i = end;
  }
  output::line("Skipped %d of %d bytes at 0x%08x: %d of %d sectors already held them.", skipped_bytes, image.size(),
               address, skipped_sectors, sectors);
}

}  // namespace tovask::operations
