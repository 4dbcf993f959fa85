#pragma once
// Loading code into the chip's RAM through the ROM loader: begin, numbered data blocks, end.

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/common/bytes.h"
#include "sim/chip_bus.h"
#include "sim/rom_error.h"

namespace tovask::sim {

class RamDownload {
 public:
  explicit RamDownload(ChipBus& bus) : _bus(bus) {}

  RomError begin(std::uint32_t size, std::uint32_t blocks, std::uint32_t block_size, std::uint32_t offset);
  RomError block(std::uint32_t seq, ByteView data);
  // Closes the download; the loaded ranges stay known for the jump check.
  void end() { _session.reset(); }

  // Whether the address lies in something loaded since the last reset.
  bool loaded(std::uint32_t addr) const;
  // Whether [addr, addr + length) touches anything loaded since the last reset.
  bool overlaps(std::uint32_t addr, std::uint32_t length) const;

  void reset();

 private:
  struct Session {
    std::uint32_t size, blocks, block_size, offset, next_seq;
  };
  struct Range {
    std::uint32_t from, to;
  };

  ChipBus& _bus;
  std::optional<Session> _session;
  std::vector<Range> _loaded;
};

}  // namespace tovask::sim
