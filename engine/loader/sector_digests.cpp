/*
 * Asks the flasher stub for the MD5 of each 4 KiB sector in a range. The range is checked before
 * anything is sent. The command's answer value must announce exactly the expected sector count.
 * Digest frames are then read one after another, with a stop check before each, until every sector
 * has its digest.
 */
#include "engine/loader/sector_digests.h"

#include <algorithm>

#include <fmt/printf.h>

#include "engine/loader/capability_guards.h"
#include "engine/loader/errors.h"
#include "engine/loader/stopped_error.h"

namespace tovask {

std::vector<SectorDigest> flash_sector_md5s(ESPLoader& esp, std::uint32_t offset, std::uint32_t size) {
  // This check comes before the range checks, so a ROM loader fails the same way whatever range is
  // asked for.
  stub_function_only(esp, "flash_sector_md5s");
  constexpr std::uint32_t sector = LOADER_SECTOR_MD5_SECTOR_SIZE;
  if (offset % sector != 0 || size % sector != 0) {
    throw FatalError(fmt::sprintf("Sector digests need a range of whole 4096-byte sectors, not 0x%08x size 0x%x",
                                  offset, size));
  }
  // Example: offset 0x10000 with size 0x3000 gives 3 sectors. Size 0 gives 0: the command is still
  // sent, but no frame is read.
  const std::uint32_t expected = size / sector;
  if (expected > LOADER_SECTOR_MD5_MAX_SECTORS) {
    throw FatalError(fmt::sprintf("Sector digests are asked for at most %d sectors at a time, not %d",
                                  LOADER_SECTOR_MD5_MAX_SECTORS, expected));
  }
  const CommandResult answer =
      esp.check_command("calculate sector digests", LOADER_OP_SPI_FLASH_SECTOR_MD5, pack_u32le({offset, size}));
  if (answer.value != expected) {
    throw FatalError(fmt::sprintf("Sector digest command announced %d sectors, expected %d", answer.value, expected));
  }

  std::vector<SectorDigest> digests;
  digests.reserve(expected);
  while (digests.size() < expected) {
    throw_if_stop_requested();
    // Each frame waits under the port's standing read time-out: a stub that stops sending
    // ends the wait with the time-out error.
    const Bytes frame = unless_stopped([&] { return esp.read(); });
    // A status-sized frame that starts with the failure byte is the stub's error report, not
    // digests; frame[1] is its reason code.
    if (frame.size() == LOADER_STUB_STATUS_SIZE && frame[0] == LOADER_STATUS_FAILURE) {
      std::string message = FatalError::WithResult("Failed to calculate sector digests", frame).what();
      if (const char* reason = stub_status_text(frame[1])) {
        message += fmt::sprintf(". The flasher stub reports: %s.", reason);
      }
      throw FatalError(message);
    }
    const std::size_t left = expected - digests.size();
    // A frame must hold a whole number of digests, at least one, and no more than are still due or
    // fit in one frame. This keeps the result from ever exceeding expected.
    if (frame.empty() || frame.size() % LOADER_SECTOR_MD5_DIGEST_SIZE != 0 ||
        frame.size() / LOADER_SECTOR_MD5_DIGEST_SIZE > std::min<std::size_t>(left, LOADER_SECTOR_MD5_PER_FRAME)) {
      throw FatalError(fmt::sprintf("Sector digest stream: unexpected frame of %d bytes with %d digests still due",
                                    frame.size(), left));
    }
    for (std::size_t at = 0; at < frame.size(); at += LOADER_SECTOR_MD5_DIGEST_SIZE) {
      SectorDigest digest;
      std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(at), digest.size(), digest.begin());
      digests.push_back(digest);
    }
  }
  return digests;
}

}  // namespace tovask
