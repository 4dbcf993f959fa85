#pragma once
// What a chip's ROM does when it starts from flash: it reads the boot image at its offset,
// checks it and says what it loads, or prints why it cannot boot and stays there. The board
// then puts the segments into RAM and starts the emulated core at the image's entry.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/common/bytes.h"
#include "sim/chip_memory.h"
#include "sim/flash_chip.h"

namespace tovask::sim {

// Flash the chip maps into its address space when it boots: [base, base + size) reads flash
// from `flash_offset` on.
struct FlashWindow {
  std::uint32_t base;
  std::uint32_t size;
  std::uint32_t flash_offset;
};

struct BootModel {
  std::uint32_t image_offset;        // where the ROM looks for the image
  bool extended_header;              // 16 more header bytes; a SHA-256 digest when they ask
  std::uint32_t nominal_baud;        // the ROM's UART rate on a 40 MHz crystal
  std::vector<FlashWindow> windows;  // mapped at boot, before the entry runs
  // Address ranges [from, to) that only flash mapping serves: segments there are not loaded
  // by the ROM (a later stage maps them), and the board leaves them unmapped.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> flash_mapped;
  // The chip id the extended header must carry (an image for another family is refused);
  // none without an extended header.
  std::optional<std::uint16_t> image_chip_id;
};

struct BootSegment {
  std::uint32_t addr;
  Bytes data;
};

struct BootOutcome {
  std::vector<std::string> messages;  // what the ROM prints, one line each
  // Set when the image passed every check: the entry and the segments to load into RAM.
  std::optional<std::uint32_t> entry;
  std::vector<BootSegment> segments;
};

// `ram` says where a segment may load; `rom_ram` ranges are the ROM's own and refused.
BootOutcome read_boot_image(const BootModel& model, const ChipMemory& ram,
                            const std::vector<RomRamRange>& rom_ram, const FlashChip& flash);

}  // namespace tovask::sim
