// FlashClient, the services around a flash transfer: baud change, erase, streamed read-back, SPI attach and
// geometry, starting the application and the soft reset.
#include <algorithm>

#include <fmt/printf.h>

#include "engine/common/hex.h"
#include "engine/common/md5.h"
#include "engine/common/output_sink.h"
#include "engine/common/sleep.h"
#include "engine/loader/capability_guards.h"
#include "engine/loader/errors.h"
#include "engine/loader/esp_loader.h"
#include "engine/loader/flash_client.h"
#include "engine/loader/stopped_error.h"

namespace tovask {
namespace {

// The packet size requested from the loader for read_flash. Each packet before the last must be
// this full, or the read stops as corrupt.
constexpr std::uint32_t kReadPacketSize = 0x1000;
// Sent as the fourth word of the read request, after the packet size. Nothing else on the host
// side uses it.
constexpr std::uint32_t kReadMaxInFlight = 64;

}  // namespace

void FlashClient::change_baud(std::uint32_t baud) {
  stub_and_esp32_function_only(esp_, "change_baud", Capability::change_baud);
  output::line("Changing baud rate to %d", baud);
  // The second word is the host's current rate when the loader facts ask for the old rate, and 0
  // otherwise.
  const std::uint32_t second_word = facts_.baud_change_names_old_rate ? link_.port()->baudrate() : 0;
  const CommandResponse response = *link_.command(ESPLoader::ESP_CHANGE_BAUDRATE, pack_u32le({baud, second_word}));
  // A loader that refuses stays at its rate: so does the host, and the job carries on there.
  const std::size_t status_len = facts_.status_bytes_length;
  // A response shorter than the status length skips the check, so the change counts as accepted.
  if (response.data.size() >= status_len) {
    // The status is the last status_len bytes of the data, and a nonzero first byte is a refusal.
    const ByteView status = ByteView(response.data).last(status_len);
    if (status[0] != 0) {
      output::line("%s. Staying at %d baud.",
                   FatalError::WithResult("WARNING: The chip refused the baud rate change", status).what(),
                   link_.port()->baudrate());
      return;
    }
  }
  output::line("Changed.");
  // The host moves only after the chip has accepted, so both ends switch together.
  link_.set_baudrate(baud);
  sleep_seconds(0.05);  // let the chip switch before anything is sent at the new rate
  // This discards any bytes that arrived around the switch and restarts SLIP framing, so the next
  // read starts on a clean frame.
  link_.flush_input();
}

void FlashClient::erase_flash() {
  stub_function_only(esp_, "erase_flash");
  // The chip's size is not known here: the stage has no byte count.
  output::progress(ProgressStage::erasing, 0, 0);
  link_.check_command(facts_, "erase flash", ESPLoader::ESP_ERASE_FLASH, {}, 0, CHIP_ERASE_TIMEOUT);
  output::progress(ProgressStage::erasing, 0, 0);
}

void FlashClient::erase_region(std::uint32_t offset, std::uint32_t size) {
  stub_function_only(esp_, "erase_region");
  // Both values must be whole sectors. For example, offset 0x1800 throws here before any command
  // is sent, while offset 0x1000 with size 0x2000 passes.
  if (offset % FLASH_SECTOR_SIZE != 0) throw FatalError("Offset to erase from must be a multiple of 4096");
  if (size % FLASH_SECTOR_SIZE != 0) throw FatalError("Size of data to erase must be a multiple of 4096");
  output::progress(ProgressStage::erasing, 0, size);
  link_.check_command(facts_, "erase region", ESPLoader::ESP_ERASE_REGION, pack_u32le({offset, size}), 0,
                      timeout_per_mb(ERASE_REGION_TIMEOUT_PER_MB, size));
  output::progress(ProgressStage::erasing, size, size);
}

// After one request, packets are read until length bytes arrive, and each one is acknowledged with
// the running total. For length 0x2800 the packets are 0x1000, 0x1000 and 0x800. The short third
// packet is accepted only because it brings the total to length.
Bytes FlashClient::read_flash(std::uint32_t offset, std::uint32_t length, const ProgressFunction& progress) {
  stub_function_only(esp_, "read_flash");
  link_.check_command(facts_, "read flash", ESPLoader::ESP_READ_FLASH,
                      pack_u32le({offset, length, kReadPacketSize, kReadMaxInFlight}));
  Bytes received;
  received.reserve(length);
  output::progress(ProgressStage::reading, 0, length);
  while (received.size() < length) {
    throw_if_stop_requested();
    const Bytes packet = unless_stopped([&] { return link_.read(); });
    append(received, packet);
    // The clamp keeps the reported count at length even if the last packet overshoots, which is
    // only rejected after the loop.
    output::progress(ProgressStage::reading, std::min<std::uint64_t>(received.size(), length), length);
    if (received.size() < length && packet.size() < kReadPacketSize) {
      throw FatalError(
          fmt::sprintf("Corrupt data, expected 0x%x bytes but received 0x%x bytes", kReadPacketSize, packet.size()));
    }
    unless_stopped([&] { link_.write(pack_u32le({static_cast<std::uint32_t>(received.size())})); });
    // With full 4096-byte packets, every total is a multiple of 1024, so the callback fires on
    // each packet. It is called once more after the loop, which may repeat the last report.
    if (progress && (received.size() % 1024 == 0 || received.size() == length)) progress(received.size(), length);
  }
  if (progress) progress(received.size(), length);
  if (received.size() > length) throw FatalError("Read more than expected");
  const Bytes digest_frame = unless_stopped([&] { return link_.read(); });
  // The loader's digest is 16 raw bytes, and both digests are compared as hex strings.
  if (digest_frame.size() != 16) throw FatalError(fmt::sprintf("Expected digest, got: %s", hexify(digest_frame)));
  const std::string expected = hexify(digest_frame);
  const std::string actual = hexify(md5_digest(received));
  if (expected != actual) throw FatalError(fmt::sprintf("Digest mismatch: expected %s, got %s", expected, actual));
  return received;
}

// Loader facts choose one of three ways to attach: an empty flash begin, or the attach command
// with one word, or that word plus four zero bytes.
void FlashClient::flash_spi_attach(std::uint32_t hspi_arg) {
  const SpiAttach attach = facts_.spi_attach;
  if (attach == SpiAttach::flash_begin) {
    flash_begin(0, 0);
    return;
  }
  Bytes data = pack_u32le({hspi_arg});
  // The is-legacy flag and three bytes of padding.
  if (attach == SpiAttach::command_with_legacy_flag) data.insert(data.end(), 4, 0);
  link_.check_command(facts_, "configure SPI flash pins", ESPLoader::ESP_SPI_ATTACH, data);
}

void FlashClient::flash_set_parameters(std::uint32_t size) {
  // Loaders whose facts lack this command are left untouched.
  if (!facts_.spi_set_params) return;
  link_.check_command(facts_, "set SPI params", ESPLoader::ESP_SPI_SET_PARAMS,
                      pack_u32le({0, size, 0x10000, 0x1000, 0x100, 0xFFFF}));
}

// flash_finish sends 0 when reboot is wanted and 1 otherwise, behind an empty begin.
void FlashClient::run(bool reboot) {
  flash_begin(0, 0);
  flash_finish(reboot);
}

void FlashClient::soft_reset(bool stay_in_bootloader) {
  // An empty begin and finish leaves a loader that exits on flash end. Any other loader either
  // finishes with 1 to stay, or gets the run-user-code command, which is sent without waiting for
  // a reply.
  if (facts_.leaves_loader_on_flash_end) {
    if (stay_in_bootloader) return;  // a ROM loader is already where it should stay
    flash_begin(0, 0);
    flash_finish(false);
  } else if (stay_in_bootloader) {
    flash_begin(0, 0);
    flash_finish(true);
  } else if (supports(esp_, Capability::run_user_code)) {
    link_.command(ESPLoader::ESP_RUN_USER_CODE, {}, 0, false);
  } else {
    throw FatalError("Soft resetting is currently only supported on ESP8266");
  }
}

}  // namespace tovask
