/*
 * Checks a RAM download's size and block layout in begin, then writes each block straight onto the
 * chip bus at offset plus seq times block_size and records the address range written. The session
 * lasts from begin until end or reset. The recorded ranges outlive end, so loaded and overlaps can
 * answer later, and only reset clears them. Blocks must come as seq 0, 1, 2 and so on after a
 * begin.
 */
#include "sim/ram_download.h"

#include <algorithm>

namespace tovask::sim {

namespace {
// Both chips have well under a megabyte of RAM.
constexpr std::uint64_t MAX_DOWNLOAD_BYTES = 1 << 20;
// Beyond this many recorded ranges, blocks are still written to the bus but loaded and overlaps no
// longer see them.
constexpr std::size_t MAX_LOADED_RANGES = 4096;
}  // namespace

RomError RamDownload::begin(std::uint32_t size, std::uint32_t blocks, std::uint32_t block_size, std::uint32_t offset) {
  // The product and the sum are taken in 64 bits so neither wraps: offset 0xFFFFF000 with size
  // 0x2000 reaches 0x100001000 and is refused.
  bool fits = size <= MAX_DOWNLOAD_BYTES && std::uint64_t{blocks} * block_size >= size &&
              std::uint64_t{offset} + size <= 0x100000000ull;
  if (!fits || (blocks > 0 && block_size == 0)) return RomError::invalid_message;
  // A new begin replaces any open session and restarts numbering at 0, but keeps the earlier
  // loaded ranges.
  _session = Session{size, blocks, block_size, offset, 0};
  return RomError::none;
}

RomError RamDownload::block(std::uint32_t seq, ByteView data) {
  if (!_session) return RomError::failed;
  Session& s = *_session;
  if (seq != s.next_seq || seq >= s.blocks || data.size() > s.block_size) return RomError::invalid_message;
  std::uint64_t at = std::uint64_t{seq} * s.block_size;
  // Only the last block may fall short of the total: with size 100 and block_size 64, block 1
  // starts at 64 and may carry at most 36 bytes.
  if (at + data.size() > s.size) return RomError::invalid_message;
  auto from = static_cast<std::uint32_t>(s.offset + at);
  _bus.write_bytes(from, data);
  if (_loaded.size() < MAX_LOADED_RANGES) _loaded.push_back({from, static_cast<std::uint32_t>(from + data.size())});
  ++s.next_seq;
  return RomError::none;
}

bool RamDownload::loaded(std::uint32_t addr) const {
  return std::any_of(_loaded.begin(), _loaded.end(), [&](const Range& r) { return addr >= r.from && addr < r.to; });
}

bool RamDownload::overlaps(std::uint32_t addr, std::uint32_t length) const {
  std::uint64_t end = std::uint64_t{addr} + length;
  return std::any_of(_loaded.begin(), _loaded.end(), [&](const Range& r) { return addr < r.to && end > r.from; });
}

void RamDownload::reset() {
  _session.reset();
  _loaded.clear();
}

}  // namespace tovask::sim
