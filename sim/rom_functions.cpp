/*
 * Serves intercepted ROM calls. install registers a handler per listed ROM function address, and
 * _serve reads the call's arguments from the core, checks them the way the ROM would, acts on the
 * FlashChip and ChipMemory, charges simulated time as core cycles and returns the result through
 * call_return. The flash geometry and the attached flag are shared by every call, and reset
 * restores both from the core model. Misuse is reported through Hooks::rom_fault, and most such
 * checks also give the ROM's error result 1.
 */
#include "sim/rom_functions.h"

#include "sim/flash_timing.h"

namespace tovask::sim {

namespace {
// Reading through the ROM's slow single-line mode: about 2.5 MB/s.
constexpr double READ_SECONDS_PER_BYTE = 0.4e-6;
// Watchdog, cache and similar housekeeping calls.
constexpr double SHORT_CALL_SECONDS = 2e-6;
}  // namespace

RomFunctions::RomFunctions(const CoreModel& model, FlashChip& flash, ChipMemory& memory, std::uint64_t clock_hz,
                           Hooks& hooks)
    : _model(model), _flash(flash), _memory(memory), _clock_hz(clock_hz), _hooks(hooks) {
  reset();
}

void RomFunctions::reset() {
  // Defaults are id 0, the model's flash size, 64 KiB blocks, 4 KiB sectors, 256-byte pages and
  // status mask 0xFFFF; accesses past this size are refused even when the chip is larger.
  _geometry = {0, _model.rom_default_flash_size, 0x10000, 0x1000, 0x100, 0xFFFF};
  _attached = _model.flash_attached_at_entry;
}

void RomFunctions::install(ProgramCore& core) {
  // The lambda keeps a reference into _model.rom_functions, so the model must outlive the core's
  // intercepts.
  for (const RomFunction& function : _model.rom_functions)
    core.intercept(function.addr, [this, &function](ProgramCore& c) { _serve(c, function); });
}

void RomFunctions::_spend(ProgramCore& core, double seconds) const {
  // Fractions of a cycle are dropped: 2e-6 s at 80 MHz is 160 cycles.
  core.add_cycles(static_cast<std::uint64_t>(seconds * static_cast<double>(_clock_hz)));
}

void RomFunctions::_wait_idle(ProgramCore& core) const {
  // The core's cycle count is turned into seconds to compare with busy_until; the wait only moves
  // forward, so an idle flash costs nothing.
  double now = static_cast<double>(core.cycles()) / static_cast<double>(_clock_hz);
  if (_flash.busy_until() > now) _spend(core, _flash.busy_until() - now);
}

bool RomFunctions::_flash_usable() {
  if (_attached) return true;
  _hooks.rom_fault("flash-not-attached", 0);
  return false;
}

bool RomFunctions::_aligned(std::uint32_t addr, std::uint32_t buffer, std::uint32_t len) {
  // ORing the three values catches a low bit in any of them; a length of 6 alone is refused.
  if (((addr | buffer | len) & 3u) == 0) return true;
  _hooks.rom_fault("rom-misuse", addr);
  return false;
}

bool RomFunctions::_ram_buffer(std::uint32_t buffer, std::uint32_t len) {
  // A zero-length buffer passes at any address.
  if (len == 0 || _memory.contains(buffer, len)) return true;
  _hooks.rom_fault("rom-misuse", buffer);
  return false;
}

std::uint32_t RomFunctions::_read(ProgramCore& core, std::uint32_t addr, std::uint32_t dst, std::uint32_t len) {
  if (!_flash_usable() || !_aligned(addr, dst, len) || !_ram_buffer(dst, len)) return ERR;
  // Two limits apply: the geometry size the program gave and the chip itself; the 64-bit sum keeps
  // a large addr from wrapping.
  if (std::uint64_t{addr} + len > _geometry.size || !_flash.contains(addr, len)) return ERR;
  const std::uint32_t data = _memory.data_address(dst);
  // The destination's data-bus address is compared with each ROM RAM range; an overlap is only
  // reported and the read still goes ahead.
  for (const RomRamRange& rom : _model.rom_ram)
    if (data < rom.to && std::uint64_t{data} + len > rom.from) _hooks.rom_fault("rom-ram-write", dst);
  if (len) {
    _memory.write_bytes(dst, _flash.read(addr, len));
    // The core is told that these bytes changed, since they were written to memory directly rather
    // than by the program.
    core.invalidate(dst, len);
  }
  // A 4096-byte read costs about 1.6 ms.
  _spend(core, READ_SECONDS_PER_BYTE * len);
  return OK;
}

std::uint32_t RomFunctions::_write(ProgramCore& core, std::uint32_t addr, std::uint32_t src, std::uint32_t len) {
  if (!_flash_usable() || !_aligned(addr, src, len) || !_ram_buffer(src, len)) return ERR;
  if (std::uint64_t{addr} + len > _geometry.size || !_flash.contains(addr, len)) return ERR;
  if (len == 0) return OK;
  // A range the flash reports as failing is refused before any byte is copied, so nothing is
  // written.
  if (_flash.fails(addr, len)) return ERR;
  Bytes data(_memory.at(src), _memory.at(src) + len);
  // program returns the seconds it took, which become the call's cost.
  _spend(core, _flash.program(addr, data, ROM_PAGE_PROGRAM_BYTES));
  return OK;
}

std::uint32_t RomFunctions::_erase(ProgramCore& core, std::uint32_t index, std::uint32_t unit, double seconds) {
  if (!_flash_usable()) return ERR;
  // The argument counts units, not bytes: sector 3 with 4 KiB sectors starts at 0x3000.
  std::uint64_t from = std::uint64_t{index} * unit;
  // A unit of zero can come from geometry the program set, and is refused.
  if (unit == 0 || from + unit > _geometry.size || !_flash.contains(from, unit)) return ERR;
  if (_flash.fails(from, unit)) return ERR;
  _flash.erase(static_cast<std::size_t>(from), unit);
  _spend(core, seconds);
  return OK;
}

void RomFunctions::_store_geometry() {
  const std::uint32_t words[] = {_geometry.id,     _geometry.size, _geometry.block,
                                 _geometry.sector, _geometry.page, _geometry.status_mask};
  // The six words go to the ROM's descriptor in RAM in this order, so the program sees the
  // geometry it passed.
  for (unsigned i = 0; i < 6; ++i) _memory.write_word(_model.flash_descriptor + 4 * i, words[i], 0xFFFFFFFF);
}

void RomFunctions::_serve(ProgramCore& core, const RomFunction& function) {
  std::uint32_t result = OK;
  switch (function.kind) {
    case RomFunctionKind::flash_read:
    case RomFunctionKind::flash_write:
    case RomFunctionKind::erase_sector:
    case RomFunctionKind::erase_block:
    case RomFunctionKind::erase_chip:
    case RomFunctionKind::wait_idle:
      // Every flash call first waits out an erase in progress, before the second switch does the
      // work.
      _wait_idle(core);
      break;
    default:
      break;
  }
  switch (function.kind) {
    case RomFunctionKind::flash_read:
      result = _read(core, core.call_arg(0), core.call_arg(1), core.call_arg(2));
      break;
    case RomFunctionKind::flash_write:
      result = _write(core, core.call_arg(0), core.call_arg(1), core.call_arg(2));
      break;
    case RomFunctionKind::erase_sector:
      result = _erase(core, core.call_arg(0), _geometry.sector, flash_timing::SECTOR_ERASE_S);
      break;
    case RomFunctionKind::erase_block:
      result = _erase(core, core.call_arg(0), _geometry.block, flash_timing::BLOCK_ERASE_S);
      break;
    case RomFunctionKind::erase_chip:
      if (!_flash_usable()) {
        result = ERR;
        break;
      }
      _flash.erase_all();
      // Erasing the whole chip ignores the geometry; its cost is the per-MiB time times the chip's
      // size in MiB.
      _spend(core, flash_timing::CHIP_ERASE_PER_MIB_S * static_cast<double>(_flash.size()) / (1 << 20));
      break;
    case RomFunctionKind::set_flash_params:
      // The six arguments are taken unchecked; a size of 0 then refuses every read or write longer
      // than zero bytes.
      _geometry = {core.call_arg(0), core.call_arg(1), core.call_arg(2), core.call_arg(3), core.call_arg(4), core.call_arg(5)};
      _store_geometry();
      break;
    case RomFunctionKind::flash_attach:
      _attached = true;
      _spend(core, SHORT_CALL_SECONDS);
      break;
    case RomFunctionKind::spi_config_fuse:
      // This result is returned to the program.
      result = 0;  // the default SPI pins
      break;
    case RomFunctionKind::delay_us:
      // The argument is a count of microseconds.
      _spend(core, core.call_arg(0) * 1e-6);
      break;
    case RomFunctionKind::wait_idle:
      break;  // waited above
    case RomFunctionKind::watchdog_off:
    case RomFunctionKind::cache_off:
      _spend(core, SHORT_CALL_SECONDS);
      break;
    case RomFunctionKind::software_reset:
      // There is no call_return: the core halts with SOFTWARE_RESET as its reason.
      core.halt(std::string(SOFTWARE_RESET));
      return;
  }
  core.call_return(result);
}

}  // namespace tovask::sim
