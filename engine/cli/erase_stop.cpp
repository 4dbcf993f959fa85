/*
 * Describes an interrupted erase's range, widened outward to whole flash sectors.
 */
#include "engine/cli/erase_stop.h"

#include <fmt/printf.h>

#include "engine/loader/esp_loader.h"

namespace tovask::operations {

std::string erased_range(std::uint32_t address, std::uint64_t size) {
  constexpr std::uint64_t sector = ESPLoader::FLASH_SECTOR_SIZE;
  const std::uint64_t from = address / sector * sector;
  // With 4096-byte sectors, 0x1800 plus 0x100 bytes gives 0x1000 to 0x2000; the 64-bit sum cannot
  // wrap.
  const std::uint64_t to = (std::uint64_t{address} + size + sector - 1) / sector * sector;
  return fmt::sprintf("the flash from 0x%08x to 0x%08x", from, to);
}

}  // namespace tovask::operations
