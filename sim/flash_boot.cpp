/*
 * Walks a boot image in flash the way the chip's ROM would. It checks the header and the optional
 * extended header, then reads each segment's address and length. Segments lying wholly in a
 * flash-mapped range are skipped, and any other must fit in RAM and miss the ROM's own ranges.
 * Every segment byte, loaded or skipped, is folded into an XOR checksum. That checksum and, when
 * flagged, a SHA-256 digest over the image are checked at the end. Messages accumulate as the walk
 * goes. Any failure appends a reason and leaves no entry and no segments.
 */
#include "sim/flash_boot.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>

#include "engine/common/image_layout.h"

namespace tovask::sim {

namespace {

using image_layout::CHECKSUM_ALIGN;
using image_layout::DIGEST_BYTES;
constexpr std::size_t COMMON_HEADER = image_layout::COMMON_HEADER_BYTES;
constexpr std::size_t SEGMENT_HEADER = image_layout::SEGMENT_HEADER_BYTES;
constexpr std::uint8_t IMAGE_MAGIC = 0xE9;
constexpr std::uint8_t CHECKSUM_SEED = 0xEF;
constexpr std::size_t EXTENDED_HEADER = 16;
constexpr std::size_t HASH_FLAG_AT = 15;  // in the extended header: 1 when a digest follows
constexpr std::size_t CHIP_ID_AT = 4;     // in the extended header: the 16-bit chip id
constexpr std::size_t MAX_SEGMENTS = 16;

// Results longer than the 160-byte buffer are cut short by snprintf.
std::string format(const char* pattern, auto... values) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, values...);
  return text;
}

// The end is summed in 64 bits, so address 0xFFFFFFF0 with length 0x20 gives 0x100000010 and is
// refused instead of wrapping to 0x10.
bool within(std::uint32_t addr, std::size_t length, std::uint32_t from, std::uint32_t to) {
  return addr >= from && std::uint64_t{addr} + length <= to;
}

// Half-open ranges: a segment at 0x100 of length 0x10 ends at 0x110 and does not overlap [0x110,
// 0x200).
bool overlaps(std::uint32_t addr, std::size_t length, std::uint32_t from, std::uint32_t to) {
  return addr < to && std::uint64_t{addr} + length > from;
}

}  // namespace

BootOutcome read_boot_image(const BootModel& model, const ChipMemory& ram, const std::vector<RomRamRange>& rom_ram,
                            const FlashChip& flash) {
  BootOutcome out;
  const std::size_t start = model.image_offset;
  // Clearing the segments and the entry means a half-checked image never looks bootable. Lines
  // printed before the failure stay in the messages.
  auto fail = [&](std::string why) {
    out.messages.push_back(format("boot: no bootable image at 0x%x: ", static_cast<unsigned>(start)) + why);
    out.segments.clear();
    out.entry.reset();
    return out;
  };
  const std::size_t header = COMMON_HEADER + (model.extended_header ? EXTENDED_HEADER : 0);
  if (!flash.contains(start, header)) return fail("the flash ends before it");
  ByteView head = flash.read(start, header);
  if (head[0] != IMAGE_MAGIC) return fail(format("bad magic 0x%02x", head[0]));
  const std::size_t count = head[1];
  // The segment count is a single header byte; zero or more than MAX_SEGMENTS is refused.
  if (count == 0 || count > MAX_SEGMENTS) return fail(format("%u segments", static_cast<unsigned>(count)));
  bool digest_follows = false;
  if (model.extended_header) {
    const std::uint8_t flag = head[COMMON_HEADER + HASH_FLAG_AT];
    if (flag > 1) return fail(format("bad digest flag 0x%02x", flag));
    digest_follows = flag == 1;
    const std::uint16_t chip_id = get_u16le(head, COMMON_HEADER + CHIP_ID_AT);
    if (model.image_chip_id && chip_id != *model.image_chip_id)
      return fail(format("chip id %u is another chip's (this chip is %u)", static_cast<unsigned>(chip_id),
                         static_cast<unsigned>(*model.image_chip_id)));
  }
  const std::uint32_t entry = get_u32le(head, 4);

  std::size_t at = start + header;
  std::uint8_t checksum = CHECKSUM_SEED;
  // The checksum is folded in before the flash-mapped test, so skipped segments still count
  // towards it.
  for (std::size_t i = 0; i < count; ++i) {
    if (!flash.contains(at, SEGMENT_HEADER)) return fail(format("segment %u runs past the flash", static_cast<unsigned>(i)));
    ByteView seg = flash.read(at, SEGMENT_HEADER);
    const std::uint32_t addr = get_u32le(seg, 0);
    const std::uint32_t length = get_u32le(seg, 4);
    at += SEGMENT_HEADER;
    if (!flash.contains(at, length)) return fail(format("segment %u runs past the flash", static_cast<unsigned>(i)));
    ByteView data = flash.read(at, length);
    at += length;
    for (std::uint8_t b : data) checksum ^= b;

    bool mapped = false;
    // Only a segment lying wholly inside one range counts as mapped; one straddling a range edge
    // falls through to the RAM check.
    for (const auto& [from, to] : model.flash_mapped) mapped = mapped || within(addr, length, from, to);
    if (mapped) {
      out.messages.push_back(format("boot: segment %u at 0x%08x, %u bytes: flash-mapped, not loaded",
                                    static_cast<unsigned>(i), addr, length));
      continue;
    }
    if (!ram.contains(addr, length))
      return fail(format("segment %u at 0x%08x, %u bytes, is not in RAM", static_cast<unsigned>(i), addr, length));
    for (const RomRamRange& rom : rom_ram)
      if (overlaps(ram.data_address(addr), length, rom.from, rom.to))
        return fail(format("segment %u at 0x%08x, %u bytes, overwrites the ROM's ", static_cast<unsigned>(i), addr,
                           length) +
                    std::string(rom.what));
    out.messages.push_back(format("boot: load 0x%08x, %u bytes", addr, length));
    out.segments.push_back({addr, Bytes(data.begin(), data.end())});
  }

  // The checksum byte ends the 16-byte block the segments end in.
  const std::size_t checksum_at = at + (CHECKSUM_ALIGN - 1 - (at - start) % CHECKSUM_ALIGN);
  // checksum_at is the last byte of the CHECKSUM_ALIGN block the segments end in, counted from the
  // image start. With 16-byte blocks, segments ending 0x25 bytes in put it at 0x2F. Ending exactly
  // on 0x30, the next block's last byte, 0x3F, is used.
  if (!flash.contains(checksum_at, 1)) return fail("the checksum runs past the flash");
  const std::uint8_t stored = flash.read(checksum_at, 1)[0];
  if (stored != checksum) return fail(format("checksum 0x%02x, the segments give 0x%02x", stored, checksum));
  // The digest covers everything from the image start through the checksum byte and sits right
  // after it.
  if (digest_follows) {
    const std::size_t end = checksum_at + 1;
    if (!flash.contains(end, DIGEST_BYTES)) return fail("the SHA-256 digest runs past the flash");
    ByteView body = flash.read(start, end - start);
    std::uint8_t digest[DIGEST_BYTES];
    SHA256(body.data(), body.size(), digest);
    ByteView stored_digest = flash.read(end, DIGEST_BYTES);
    if (!std::equal(stored_digest.begin(), stored_digest.end(), digest)) return fail("the SHA-256 digest does not match");
  }
  out.entry = entry;
  out.messages.push_back(format("boot: entry 0x%08x", entry));
  return out;
}

}  // namespace tovask::sim
