/*
 * Models a NOR flash chip whose bytes live either in a FlashStore or in a buffer of its own filled
 * with 0xFF. Erase sets whole sectors to 0xFF and program can only clear bits. Both add their
 * modelled duration from flash_timing to a busy total that take_busy_seconds drains. Addresses in
 * _failing make any erase or program covering them change nothing. Changed bytes widen one dirty
 * range that commit writes back to the store. The status registers follow the write-enable latch
 * and keep a stored copy that power_cycle restores.
 */
#include "sim/flash_chip.h"

#include <algorithm>

#include "sim/flash_timing.h"

namespace tovask::sim {

namespace {
// Bits a status write can change: register 1 keeps BUSY and WEL, register 2 its suspend bit.
constexpr std::array<std::uint8_t, 3> STATUS_WRITABLE{0xFC, 0x7F, 0xFF};
// WEL is not kept in the register value; status() ORs it in from the write-enable latch.
constexpr std::uint8_t STATUS_WEL = 0x02;
}  // namespace

FlashChip::FlashChip(std::size_t size, std::uint32_t jedec_id, std::unique_ptr<FlashStore> store)
    : _size(size), _jedec_id(jedec_id), _store(std::move(store)) {
  if (!_store) _memory.assign(size, 0xFF);
}

Bytes& FlashChip::_content() { return _store ? _store->content() : _memory; }
const Bytes& FlashChip::_content() const { return _store ? _store->content() : _memory; }

ByteView FlashChip::read(std::size_t addr, std::size_t length) const {
  return ByteView(_content()).subspan(addr, length);
}

// The range only grows: marking [0x1000,0x2000) and then [0x8000,0x9000) writes back all of
// [0x1000,0x9000) on commit.
void FlashChip::_mark_dirty(std::size_t from, std::size_t to) {
  _dirty_from = std::min(_dirty_from, from);
  _dirty_to = std::max(_dirty_to, to);
}

// at - addr < length tests at in [addr, addr + length) without computing addr + length.
bool FlashChip::fails(std::uint64_t addr, std::uint64_t length) const {
  for (std::uint32_t at : _failing)
    if (at >= addr && at - addr < length) return true;
  return false;
}

// The range is rounded out to whole sectors and clipped to the chip size. If a failing address
// lies anywhere in it, no byte changes and no busy time is added.
void FlashChip::erase(std::size_t addr, std::size_t length) {
  if (length == 0 || addr >= _size) return;
  std::size_t from = addr / FLASH_SECTOR_BYTES * FLASH_SECTOR_BYTES;
  std::size_t to = std::min(_size, (addr + length + FLASH_SECTOR_BYTES - 1) / FLASH_SECTOR_BYTES * FLASH_SECTOR_BYTES);
  if (fails(from, to - from)) return;
  std::fill(_content().begin() + static_cast<std::ptrdiff_t>(from), _content().begin() + static_cast<std::ptrdiff_t>(to), 0xFF);
  _mark_dirty(from, to);
  // Whole aligned 64 KiB blocks go with the faster block erase, the rest sector by sector.
  for (std::size_t at = from; at < to;) {
    if (at % FLASH_BLOCK_BYTES == 0 && to - at >= FLASH_BLOCK_BYTES) {
      _busy_s += flash_timing::BLOCK_ERASE_S;
      at += FLASH_BLOCK_BYTES;
    } else {
      _busy_s += flash_timing::SECTOR_ERASE_S;
      at += FLASH_SECTOR_BYTES;
    }
  }
}

void FlashChip::erase_all() {
  std::fill(_content().begin(), _content().end(), 0xFF);
  _mark_dirty(0, _size);
  _busy_s += flash_timing::CHIP_ERASE_PER_MIB_S * static_cast<double>(_size) / (1024.0 * 1024.0);
}

// AND-ing means a program can only turn 1 bits into 0, as on real flash. Time is summed per piece,
// splitting at page ends and at `piece`, so a write starting 10 bytes before a page end is timed
// as 10 bytes and then the rest.
double FlashChip::program(std::size_t addr, ByteView data, std::size_t piece) {
  if (data.empty() || addr >= _size) return 0;
  std::size_t length = std::min(data.size(), _size - addr);
  if (fails(addr, length)) return 0;
  auto& content = _content();
  for (std::size_t i = 0; i < length; ++i) content[addr + i] &= data[i];
  _mark_dirty(addr, addr + length);
  double seconds = 0;
  for (std::size_t at = addr; at < addr + length;) {
    const std::size_t page_end = (at / FLASH_PAGE_BYTES + 1) * FLASH_PAGE_BYTES;
    const std::size_t n = std::min({piece, page_end - at, addr + length - at});
    seconds += flash_timing::program_seconds(n);
    at += n;
  }
  _busy_s += seconds;
  return seconds;
}

std::uint8_t FlashChip::status(std::size_t index) const {
  if (index >= _status.size()) return 0xFF;
  std::uint8_t value = _status[index];
  if (index == 0 && _write_enabled) value |= STATUS_WEL;
  return value;
}

// Needs the write-enable latch or volatile enabling. Only under the latch are the values copied
// into the stored registers, so volatile writes are undone by power_cycle. Bits outside
// STATUS_WRITABLE keep their values, values past the last register are ignored, and the latch is
// cleared afterwards.
bool FlashChip::write_status(std::size_t first, ByteView values) {
  bool stored = _write_enabled;
  if (!stored && !_volatile_enabled) return false;
  for (std::size_t i = 0; i < values.size() && first + i < _status.size(); ++i) {
    std::size_t r = first + i;
    auto keep = static_cast<std::uint8_t>(_status[r] & ~STATUS_WRITABLE[r]);
    _status[r] = static_cast<std::uint8_t>(keep | (values[i] & STATUS_WRITABLE[r]));
    if (stored) _status_stored[r] = _status[r];
  }
  write_disable();
  return true;
}

void FlashChip::power_cycle() {
  _busy_until_s = 0;
  _status = _status_stored;
  write_disable();
}

// Without a store only the dirty range is reset, since the buffer is the only copy.
void FlashChip::commit() {
  if (_dirty_from >= _dirty_to) return;
  if (_store) _store->write_back(_dirty_from, _dirty_to - _dirty_from);
  _dirty_from = SIZE_MAX;
  _dirty_to = 0;
}

// Returns the time added since the last call and adds it to the running total in _busy_taken_s.
double FlashChip::take_busy_seconds() {
  double busy = _busy_s;
  _busy_taken_s += busy;
  _busy_s = 0;
  return busy;
}

}  // namespace tovask::sim
