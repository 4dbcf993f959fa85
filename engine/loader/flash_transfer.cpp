// Putting data into flash (plain and compressed) and proving it arrived (on-chip MD5).
#include <fmt/printf.h>

#include "engine/common/output_sink.h"
#include "engine/common/stopwatch.h"
#include "engine/loader/capability_guards.h"
#include "engine/loader/errors.h"
#include "engine/loader/esp_loader.h"
#include "engine/common/hex.h"

namespace tovask {
std::uint32_t ESPLoader::flash_begin(std::uint32_t size, std::uint32_t offset) {
  const std::uint32_t blocks = div_roundup(size, FLASH_WRITE_SIZE());
  const BeginErase erase = begin_erase_plan(offset, size);
  const Stopwatch erase_time;
  // A ROM loader erases before it answers.
  const double timeout = IS_STUB() ? DEFAULT_TIMEOUT : timeout_per_mb(ERASE_REGION_TIMEOUT_PER_MB, size);
  const bool rom_erases = size != 0 && !IS_STUB();
  if (rom_erases) output::progress(ProgressStage::erasing, 0, size);
  check_command("enter Flash download mode", ESP_FLASH_BEGIN,
                pack_u32le({erase.erase_size, blocks, FLASH_WRITE_SIZE(), offset}), 0, timeout);
  if (erase.sector_by_command) erase_sector_by_command(*erase.sector_by_command);
  if (rom_erases) {
    output::line("Took %.2fs to erase flash block", erase_time.seconds());
    output::progress(ProgressStage::erasing, size, size);
  }
  return blocks;
}

void ESPLoader::flash_block(ByteView data, std::uint32_t seq, double timeout) {
  check_command(fmt::sprintf("write to target Flash after seq %d", seq), ESP_FLASH_DATA, data_block_payload(data, seq),
                checksum(data), timeout);
}

void ESPLoader::flash_finish(bool reboot) {
  check_command("leave Flash mode", ESP_FLASH_END, pack_u32le({reboot ? 0u : 1u}));
}

std::uint32_t ESPLoader::flash_defl_begin(std::uint32_t size, std::uint32_t compsize, std::uint32_t offset) {
  stub_and_esp32_function_only(*this, "flash_defl_begin", Capability::deflate);
  const std::uint32_t blocks = div_roundup(compsize, FLASH_WRITE_SIZE());
  const std::uint32_t erase_blocks = div_roundup(size, FLASH_WRITE_SIZE());
  const Stopwatch erase_time;
  std::uint32_t write_size = size;
  double timeout = DEFAULT_TIMEOUT;
  if (!IS_STUB()) {
    // The ROM erases whole write blocks before it answers.
    write_size = erase_blocks * FLASH_WRITE_SIZE();
    timeout = timeout_per_mb(ERASE_REGION_TIMEOUT_PER_MB, write_size);
  }
  output::line("Compressed %d bytes to %d...", size, compsize);
  const bool rom_erases = size != 0 && !IS_STUB();
  if (rom_erases) output::progress(ProgressStage::erasing, 0, write_size);
  check_command("enter compressed flash mode", ESP_FLASH_DEFL_BEGIN,
                pack_u32le({write_size, blocks, FLASH_WRITE_SIZE(), offset}), 0, timeout);
  if (rom_erases) {
    output::line("Took %.2fs to erase flash block", erase_time.seconds());
    output::progress(ProgressStage::erasing, write_size, write_size);
  }
  return blocks;
}

void ESPLoader::flash_defl_block(ByteView data, std::uint32_t seq, double timeout) {
  stub_and_esp32_function_only(*this, "flash_defl_block", Capability::deflate);
  check_command(fmt::sprintf("write compressed data to flash after seq %d", seq), ESP_FLASH_DEFL_DATA,
                data_block_payload(data, seq), checksum(data), timeout);
}

void ESPLoader::flash_defl_finish(bool reboot) {
  stub_and_esp32_function_only(*this, "flash_defl_finish", Capability::deflate);
  // The ROM would leave its loader on this command; it gets none unless a reboot is wanted.
  if (!reboot && !IS_STUB()) return;
  check_command("leave compressed flash mode", ESP_FLASH_DEFL_END, pack_u32le({reboot ? 0u : 1u}));
}

std::string ESPLoader::flash_md5sum(std::uint32_t addr, std::uint32_t size) {
  stub_and_esp32_function_only(*this, "flash_md5sum", Capability::md5);
  const double timeout = timeout_per_mb(MD5_TIMEOUT_PER_MB, size);
  // The chip's digest of a region is how a write is confirmed.
  output::progress(ProgressStage::verifying, 0, size);
  CommandResult result = check_command("calculate md5sum", ESP_SPI_FLASH_MD5, pack_u32le({addr, size, 0, 0}), 0,
                                       timeout);
  output::progress(ProgressStage::verifying, size, size);
  if (result.payload.size() == 32) return std::string(result.payload.begin(), result.payload.end());
  if (result.payload.size() == 16) return hexify(result.payload, false);
  throw FatalError(fmt::sprintf("MD5Sum command returned unexpected result: %s", repr_bytes(result.payload)));
}

std::uint32_t ESPLoader::get_erase_size(std::uint32_t, std::uint32_t) {
  throw NotSupportedError(*this, "get_erase_size");
}

ESPLoader::BeginErase ESPLoader::begin_erase_plan(std::uint32_t offset, std::uint32_t size) {
  return {get_erase_size(offset, size), std::nullopt};
}

std::uint8_t ESPLoader::parse_flash_size_arg(const std::string& name) const {
  if (const ChipFamily* family = _chip_family()) return flash_size_code(*family, name);
  throw NotSupportedError(*this, "FLASH_SIZES");
}

}  // namespace tovask
