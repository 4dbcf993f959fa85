#pragma once
// The SPI NOR flash chip on the board: its content (optionally backed by an image file),
// its JEDEC identity and its three status registers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/common/bytes.h"
#include "sim/flash_store.h"

namespace tovask::sim {

inline constexpr std::size_t FLASH_SECTOR_BYTES = 0x1000;
inline constexpr std::size_t FLASH_BLOCK_BYTES = 0x10000;
inline constexpr std::size_t FLASH_PAGE_BYTES = 0x100;
// Both chips' mask ROMs program through the flash controller's data buffer, at most this many
// bytes per page-program command (a whole page takes eight).
inline constexpr std::size_t ROM_PAGE_PROGRAM_BYTES = 32;

class FlashChip {
 public:
  // Without a store the content lives in memory only, erased (all 0xFF).
  FlashChip(std::size_t size, std::uint32_t jedec_id, std::unique_ptr<FlashStore> store);

  std::size_t size() const { return _size; }
  std::uint32_t jedec_id() const { return _jedec_id; }
  bool contains(std::uint64_t addr, std::uint64_t length) const { return addr + length <= _size; }

  // The caller checks the range with contains().
  ByteView read(std::size_t addr, std::size_t length) const;
  // Erases every sector that the range touches, clipped at the end of the chip.
  void erase(std::size_t addr, std::size_t length);
  void erase_all();
  // NOR programming: bits only go from 1 to 0, so data over unerased flash comes out ANDed.
  // Sent as page-program commands of at most `piece` bytes that never cross a page, each
  // costing its modelled time; returns the seconds they took together.
  double program(std::size_t addr, ByteView data, std::size_t piece = FLASH_PAGE_BYTES);

  // Status registers 1 to 3 (index 0 to 2); bit 1 of register 1 is the write-enable latch.
  std::uint8_t status(std::size_t index) const;
  void write_enable() { _write_enabled = true; }
  void volatile_write_enable() { _volatile_enabled = true; }
  void write_disable() { _write_enabled = _volatile_enabled = false; }
  bool write_enabled() const { return _write_enabled; }
  // Writes consecutive status registers from `first`; needs a preceding write enable
  // (non-volatile) or volatile write enable, which it consumes. False when neither was given.
  bool write_status(std::size_t first, ByteView values);

  // A reset of the board: volatile status values and the latches are lost.
  void power_cycle();

  // Addresses where erases and programs fail (they leave the flash as it was).
  void set_failing(std::vector<std::uint32_t> addresses) { _failing = std::move(addresses); }
  bool fails(std::uint64_t addr, std::uint64_t length) const;

  // Writes every change since the last commit to the image file, durably.
  void commit();
  // Modelled time the chip was busy erasing and programming since the last call.
  double take_busy_seconds();
  // Modelled busy time since the board started, taken or not.
  double total_busy_seconds() const { return _busy_taken_s + _busy_s; }

  // For a program on the emulated chip that starts erases by command and polls the status:
  // the chip reports itself busy (status bit 0) until this time on the chip's clock, in
  // seconds, and ignores other commands until then. 0: not busy.
  void set_busy_until(double seconds) { _busy_until_s = seconds; }
  double busy_until() const { return _busy_until_s; }

 private:
  Bytes& _content();
  const Bytes& _content() const;
  void _mark_dirty(std::size_t from, std::size_t to);

  std::size_t _size;
  std::uint32_t _jedec_id;
  std::unique_ptr<FlashStore> _store;
  Bytes _memory;
  std::size_t _dirty_from = SIZE_MAX;
  std::size_t _dirty_to = 0;
  std::array<std::uint8_t, 3> _status{};           // what the chip reads back
  std::array<std::uint8_t, 3> _status_stored{};    // the non-volatile values
  bool _write_enabled = false;
  bool _volatile_enabled = false;
  double _busy_s = 0;
  double _busy_taken_s = 0;
  double _busy_until_s = 0;
  std::vector<std::uint32_t> _failing;
};

}  // namespace tovask::sim
