#pragma once
// The flash side of a connection: plain and compressed transfers, the on-chip digest that
// proves them, and the services around a transfer (baud change, erase, streamed read-back,
// SPI attach and geometry, leaving the loader). Where loaders differ it follows the
// connection's loader facts; what differs per family it asks the connection (the erase size
// a begin must ask for).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/chips/chip_family.h"
#include "engine/common/bytes.h"
#include "engine/loader/loader_link.h"
#include "engine/loader/timeouts.h"

namespace tovask {

class ESPLoader;

// What a plain begin asks the loader to erase, and the one sector (if any) its own erase
// cannot reach without touching a sector outside the range, which is then erased by a flash
// command instead.
struct BeginErase {
  std::uint32_t erase_size;
  std::optional<std::uint32_t> sector_by_command;
};

class FlashClient {
 public:
  using ProgressFunction = std::function<void(std::size_t done, std::size_t total)>;

  explicit FlashClient(ESPLoader& esp);

  std::uint32_t flash_begin(std::uint32_t size, std::uint32_t offset);
  void flash_block(ByteView data, std::uint32_t seq, double timeout);
  void flash_finish(bool reboot);
  std::uint32_t flash_defl_begin(std::uint32_t size, std::uint32_t compsize, std::uint32_t offset);
  void flash_defl_block(ByteView data, std::uint32_t seq, double timeout);
  void flash_defl_finish(bool reboot);
  std::string flash_md5sum(std::uint32_t addr, std::uint32_t size);
  BeginErase begin_erase_plan(std::uint32_t offset, std::uint32_t size);

  void change_baud(std::uint32_t baud);
  void erase_flash();
  void erase_region(std::uint32_t offset, std::uint32_t size);
  Bytes read_flash(std::uint32_t offset, std::uint32_t length, const ProgressFunction& progress);
  void flash_spi_attach(std::uint32_t hspi_arg);
  void flash_set_parameters(std::uint32_t size);
  void run(bool reboot);
  void soft_reset(bool stay_in_bootloader);

 private:
  // The data of a flash begin or compressed flash begin: size, blocks, block size, offset, and
  // the "encrypted" word where the loader takes one.
  Bytes begin_payload(std::uint32_t size, std::uint32_t blocks, std::uint32_t offset) const;

  ESPLoader& esp_;
  LoaderLink& link_;
  const LoaderFacts& facts_;
};

}  // namespace tovask
