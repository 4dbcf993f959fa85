// FlashClient: putting data into flash (plain and compressed) and proving it arrived
// (on-chip MD5).
#include <fmt/printf.h>

#include "engine/common/hex.h"
#include "engine/common/output_sink.h"
#include "engine/common/stopwatch.h"
#include "engine/loader/capability_guards.h"
#include "engine/loader/errors.h"
#include "engine/loader/esp_loader.h"
#include "engine/loader/flash_client.h"
#include "protocol/loader_checksum.h"

namespace tovask {

FlashClient::FlashClient(ESPLoader& esp) : esp_(esp), link_(esp.link()), facts_(esp.loader_facts()) {}

Bytes FlashClient::begin_payload(std::uint32_t size, std::uint32_t blocks, std::uint32_t offset) const {
  Bytes payload = pack_u32le({size, blocks, facts_.flash_write_size, offset});
  // Loaders that can write encrypted take a fifth word; we never ask for encryption.
  if (facts_.flash_begin_encrypted_word) put_u32le(payload, 0);
  return payload;
}

std::uint32_t FlashClient::flash_begin(std::uint32_t size, std::uint32_t offset) {
  const std::uint32_t blocks = div_roundup(size, facts_.flash_write_size);
  const BeginErase erase = begin_erase_plan(offset, size);
  const Stopwatch erase_time;
  const bool erases_first = facts_.erases_on_begin;
  const double timeout = erases_first ? timeout_per_mb(ERASE_REGION_TIMEOUT_PER_MB, size) : DEFAULT_TIMEOUT;
  const bool erasing = size != 0 && erases_first;
  if (erasing) output::progress(ProgressStage::erasing, 0, size);
  link_.check_command(facts_, "enter Flash download mode", ESPLoader::ESP_FLASH_BEGIN,
                      begin_payload(erase.erase_size, blocks, offset), 0, timeout);
  if (erase.sector_by_command) esp_.erase_sector_by_command(*erase.sector_by_command);
  if (erasing) {
    output::line("Took %.2fs to erase flash block", erase_time.seconds());
    output::progress(ProgressStage::erasing, size, size);
  }
  return blocks;
}

void FlashClient::flash_block(ByteView data, std::uint32_t seq, double timeout) {
  link_.check_command(facts_, fmt::sprintf("write to target Flash after seq %d", seq), ESPLoader::ESP_FLASH_DATA,
                      data_block_payload(data, seq), loader_checksum(data), timeout);
}

void FlashClient::flash_finish(bool reboot) {
  link_.check_command(facts_, "leave Flash mode", ESPLoader::ESP_FLASH_END, pack_u32le({reboot ? 0u : 1u}));
}

std::uint32_t FlashClient::flash_defl_begin(std::uint32_t size, std::uint32_t compsize, std::uint32_t offset) {
  stub_and_esp32_function_only(esp_, "flash_defl_begin", Capability::deflate);
  const std::uint32_t blocks = div_roundup(compsize, facts_.flash_write_size);
  const std::uint32_t erase_blocks = div_roundup(size, facts_.flash_write_size);
  const Stopwatch erase_time;
  const bool erases_first = facts_.erases_on_begin;
  std::uint32_t write_size = size;
  double timeout = DEFAULT_TIMEOUT;
  if (erases_first) {
    // Whole write blocks are erased before the answer.
    write_size = erase_blocks * facts_.flash_write_size;
    timeout = timeout_per_mb(ERASE_REGION_TIMEOUT_PER_MB, write_size);
  }
  output::line("Compressed %d bytes to %d...", size, compsize);
  const bool erasing = size != 0 && erases_first;
  if (erasing) output::progress(ProgressStage::erasing, 0, write_size);
  link_.check_command(facts_, "enter compressed flash mode", ESPLoader::ESP_FLASH_DEFL_BEGIN,
                      begin_payload(write_size, blocks, offset), 0, timeout);
  if (erasing) {
    output::line("Took %.2fs to erase flash block", erase_time.seconds());
    output::progress(ProgressStage::erasing, write_size, write_size);
  }
  return blocks;
}

void FlashClient::flash_defl_block(ByteView data, std::uint32_t seq, double timeout) {
  stub_and_esp32_function_only(esp_, "flash_defl_block", Capability::deflate);
  link_.check_command(facts_, fmt::sprintf("write compressed data to flash after seq %d", seq),
                      ESPLoader::ESP_FLASH_DEFL_DATA, data_block_payload(data, seq), loader_checksum(data), timeout);
}

void FlashClient::flash_defl_finish(bool reboot) {
  stub_and_esp32_function_only(esp_, "flash_defl_finish", Capability::deflate);
  // A loader that would leave for the application on this command gets none unless a reboot
  // is wanted.
  if (!reboot && facts_.leaves_loader_on_flash_end) return;
  link_.check_command(facts_, "leave compressed flash mode", ESPLoader::ESP_FLASH_DEFL_END,
                      pack_u32le({reboot ? 0u : 1u}));
}

std::string FlashClient::flash_md5sum(std::uint32_t addr, std::uint32_t size) {
  stub_and_esp32_function_only(esp_, "flash_md5sum", Capability::md5);
  const double timeout = timeout_per_mb(MD5_TIMEOUT_PER_MB, size);
  // The chip's digest of a region is how a write is confirmed.
  output::progress(ProgressStage::verifying, 0, size);
  CommandResult result = link_.check_command(facts_, "calculate md5sum", ESPLoader::ESP_SPI_FLASH_MD5,
                                             pack_u32le({addr, size, 0, 0}), 0, timeout);
  output::progress(ProgressStage::verifying, size, size);
  if (result.payload.size() == 32) return std::string(result.payload.begin(), result.payload.end());
  if (result.payload.size() == 16) return hexify(result.payload, false);
  throw FatalError(fmt::sprintf("MD5Sum command returned unexpected result: %s", repr_bytes(result.payload)));
}

BeginErase FlashClient::begin_erase_plan(std::uint32_t offset, std::uint32_t size) {
  if (facts_.begin_erase_overshoots) {
    // Asked for n sectors, the loader erases n plus the smaller of n and the sectors up to the
    // next 64 KiB boundary: an odd count that ends before twice that head has no exact request,
    // and rounding it up would erase the sector after the range. Ask for the even part and
    // erase the range's last sector by command.
    constexpr std::uint32_t sectors_per_block = 16;
    const std::uint32_t sectors = div_roundup(size, FLASH_SECTOR_SIZE);
    const std::uint32_t start = offset / FLASH_SECTOR_SIZE;
    const std::uint32_t head = sectors_per_block - start % sectors_per_block;
    if (sectors % 2 == 1 && sectors < 2 * head) {
      return {(sectors - 1) / 2 * FLASH_SECTOR_SIZE, (start + sectors - 1) * FLASH_SECTOR_SIZE};
    }
  }
  return {esp_.get_erase_size(offset, size), std::nullopt};
}

}  // namespace tovask
