/*
 * Keeps one flash-writing session at a time for the ROM loader. begin or compressed_begin erases a
 * range and opens a Session; then each block or compressed_block must carry the next sequence
 * number, and end drops the session and any inflater. Plain blocks land at offset plus seq times
 * block_size. Compressed blocks go through one Inflater whose output is programmed contiguously
 * from the offset, capped at the declared write size. A block that arrives with no session, or
 * with a session of the other kind, gets failed.
 */
#include "sim/rom_flash_writer.h"

#include "sim/inflater.h"

namespace tovask::sim {

namespace {
// Largest block size a begin accepts; a larger one is refused as invalid_message.
constexpr std::uint32_t MAX_BLOCK_BYTES = 0x10000;
}

RomFlashWriter::RomFlashWriter(const ChipProfile& profile, FlashChip& flash) : _profile(profile), _flash(flash) {}
RomFlashWriter::~RomFlashWriter() = default;

RomError RomFlashWriter::_start(bool compressed, FlashRange erase, std::uint32_t blocks, std::uint32_t block_size,
                                std::uint32_t offset, std::uint64_t limit) {
  // Any earlier session is dropped before the checks run, so even a begin that then fails leaves
  // no session open, and a successful one restarts sequence numbering at zero.
  end();
  if (block_size > MAX_BLOCK_BYTES || (blocks > 0 && block_size == 0)) return RomError::invalid_message;
  // Only an erase that starts past the chip's end fails; a zero-length erase passes at any offset.
  if (erase.length > 0 && erase.offset >= _flash.size()) return RomError::flash_write;
  _flash.erase(erase.offset, erase.length);  // clipped at the end of the chip
  _session = Session{compressed, blocks, block_size, offset, 0, limit, 0};
  if (compressed) _inflater = std::make_unique<Inflater>();
  return RomError::none;
}

RomError RomFlashWriter::begin(std::uint32_t erase_size, std::uint32_t blocks, std::uint32_t block_size,
                               std::uint32_t offset) {
  // The profile turns the requested size into the range actually erased, which can be larger than
  // asked; the limit of 0 is unused for plain writes.
  return _start(false, _profile.rom_begin_erase(offset, erase_size), blocks, block_size, offset, 0);
}

RomError RomFlashWriter::compressed_begin(std::uint32_t write_size, std::uint32_t blocks, std::uint32_t block_size,
                                          std::uint32_t offset) {
  // Here the erased range is exactly offset to offset plus write_size, and write_size also caps
  // the inflated bytes.
  return _start(true, {offset, write_size}, blocks, block_size, offset, write_size);
}

RomError RomFlashWriter::_check_block(bool compressed, std::uint32_t seq, ByteView data) const {
  if (!_session || _session->compressed != compressed) return RomError::failed;
  if (seq != _session->next_seq || seq >= _session->blocks || data.size() > _session->block_size)
    return RomError::invalid_message;
  return RomError::none;
}

RomError RomFlashWriter::block(std::uint32_t seq, ByteView data) {
  if (auto error = _check_block(false, seq, data); error != RomError::none) return error;
  // For example, offset 0x10000, block_size 0x400 and seq 3 give 0x10C00; the 64-bit sum cannot
  // wrap.
  std::uint64_t at = _session->offset + std::uint64_t{seq} * _session->block_size;
  // A block that runs off the chip leaves next_seq unchanged and the session open.
  if (!_flash.contains(at, data.size())) return RomError::flash_write;
  _flash.program(static_cast<std::size_t>(at), data, ROM_PAGE_PROGRAM_BYTES);
  ++_session->next_seq;
  return RomError::none;
}

RomError RomFlashWriter::compressed_block(std::uint32_t seq, ByteView data) {
  if (auto error = _check_block(true, seq, data); error != RomError::none) return error;
  RomError failure = RomError::deflate;
  // The callback may run several times per block, once per piece of output, and returning false
  // stops inflation; output past the limit leaves failure at deflate, the same code as a corrupt
  // stream.
  bool ok = _inflater->feed(data, [&](ByteView out) {
    if (_session->written + out.size() > _session->limit) return false;
    std::uint64_t at = _session->offset + _session->written;
    if (!_flash.contains(at, out.size())) {
      failure = RomError::flash_write;
      return false;
    }
    _flash.program(static_cast<std::size_t>(at), out, ROM_PAGE_PROGRAM_BYTES);
    _session->written += out.size();
    return true;
  });
  if (!ok) {
    // Any failure closes the session, so every later block of this write gets failed.
    end();
    return failure;
  }
  ++_session->next_seq;
  return RomError::none;
}

void RomFlashWriter::end() {
  _session.reset();
  _inflater.reset();
}

}  // namespace tovask::sim
