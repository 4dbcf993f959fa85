#pragma once
// The chip's serial ROM loader: answers each request packet the way the mask ROM of the
// chosen family does (its status bytes, its opcodes, its flash erase behaviour).

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/common/bytes.h"
#include "sim/chip_bus.h"
#include "sim/chip_profile.h"
#include "sim/flash_chip.h"
#include "sim/packet.h"
#include "sim/ram_download.h"
#include "sim/rom_error.h"
#include "sim/rom_flash_writer.h"

namespace tovask::sim {

// What the chip does once the answer is out.
enum class AfterAnswer {
  stay,               // keep serving commands
  start_application,  // left the loader to run the firmware in flash
  start_stub,         // jumped into code loaded into RAM
  crash,              // jumped where nothing was loaded
};

struct RomAnswer {
  RomError error = RomError::none;
  std::uint32_t value = 0;
  Bytes payload;
  unsigned copies = 1;                   // SYNC is answered several times
  std::optional<std::uint32_t> new_baud;  // switch after the answer has gone out
  AfterAnswer after = AfterAnswer::stay;
  std::uint32_t entry = 0;  // where start_stub jumps
};

class RomLoader {
 public:
  RomLoader(const ChipProfile& profile, ChipBus& bus, FlashChip& flash);

  RomAnswer handle(const Request& request);
  // The response packets that carry an answer.
  std::vector<Bytes> packets(std::uint8_t op, const RomAnswer& answer) const;
  // A failed answer in this ROM's status format (also for faults injected by the board).
  Bytes failure_packet(std::uint8_t op, RomError error) const;

  // The chip was reset: no download or flash write in progress.
  void reset();

  bool serves(std::uint8_t op) const;
  // What has been loaded into RAM (the running stub, once started).
  const RamDownload& ram() const { return _ram; }

 private:
  RomAnswer _sync(const Request& r);
  RomAnswer _read_reg(const Request& r);
  RomAnswer _write_reg(const Request& r);
  RomAnswer _mem_begin(const Request& r);
  RomAnswer _mem_data(const Request& r);
  RomAnswer _mem_end(const Request& r);
  RomAnswer _flash_begin(const Request& r);
  RomAnswer _flash_data(const Request& r);
  RomAnswer _flash_end(const Request& r);
  RomAnswer _flash_defl_begin(const Request& r);
  RomAnswer _flash_defl_data(const Request& r);
  RomAnswer _flash_defl_end(const Request& r);
  RomAnswer _spi_set_params(const Request& r);
  RomAnswer _spi_attach(const Request& r);
  RomAnswer _change_baud(const Request& r);
  RomAnswer _flash_md5(const Request& r);
  RomAnswer _security_info(const Request& r);
  // The data length and the encrypted-write word of a flash begin.
  RomError _check_flash_begin(const Request& r) const;

  struct Handler {
    std::uint8_t op;
    std::size_t data_bytes;  // exact data length the ROM requires; 0 = checked by the handler
    RomAnswer (RomLoader::*run)(const Request&);
  };
  static const Handler HANDLERS[];

  Bytes _status(RomError error) const;

  const ChipProfile& _profile;
  ChipBus& _bus;
  FlashChip& _flash;
  RamDownload _ram;
  RomFlashWriter _writer;
};

}  // namespace tovask::sim
