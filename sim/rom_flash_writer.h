#pragma once
// The ROM loader's flash mode: a begin that erases first, numbered data blocks written in
// sequence from the offset, plain or as pieces of one zlib stream, and the end.

#include <cstdint>
#include <memory>
#include <optional>

#include "engine/common/bytes.h"
#include "sim/chip_profile.h"
#include "sim/flash_chip.h"
#include "sim/rom_error.h"

namespace tovask::sim {

class Inflater;

class RomFlashWriter {
 public:
  RomFlashWriter(const ChipProfile& profile, FlashChip& flash);
  ~RomFlashWriter();

  RomError begin(std::uint32_t erase_size, std::uint32_t blocks, std::uint32_t block_size, std::uint32_t offset);
  RomError block(std::uint32_t seq, ByteView data);
  // The compressed form erases exactly the write size and inflates its blocks.
  RomError compressed_begin(std::uint32_t write_size, std::uint32_t blocks, std::uint32_t block_size,
                            std::uint32_t offset);
  RomError compressed_block(std::uint32_t seq, ByteView data);
  void end();

  void reset() { end(); }

 private:
  struct Session {
    bool compressed;
    std::uint32_t blocks, block_size, offset, next_seq;
    std::uint64_t limit;      // compressed: the declared write size
    std::uint64_t written;    // compressed: bytes inflated so far
  };

  RomError _start(bool compressed, FlashRange erase, std::uint32_t blocks, std::uint32_t block_size,
                  std::uint32_t offset, std::uint64_t limit);
  RomError _check_block(bool compressed, std::uint32_t seq, ByteView data) const;

  const ChipProfile& _profile;
  FlashChip& _flash;
  std::optional<Session> _session;
  std::unique_ptr<Inflater> _inflater;
};

}  // namespace tovask::sim
