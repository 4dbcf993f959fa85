#include "sim/emulated_chip.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>


namespace tovask::sim {

namespace {

// Cycles per run() call, and host time per poll(): short enough that the board keeps
// noticing the host, long enough to keep the per-call cost small.
constexpr std::uint64_t SLICE_CYCLES = 200'000;
constexpr auto POLL_TIME = std::chrono::milliseconds(20);
// Most cycles between two UART reads of a loop that only waits, and the longest a streak of
// such reads that makes the UART call the program idle can last.
constexpr std::uint64_t IDLE_LOOP_CYCLES = 1000;
constexpr std::uint64_t IDLE_STREAK_CYCLES = IDLE_LOOP_CYCLES * UartModel::IDLE_POLLS;
// How far a paced core may run ahead of wall time before it waits for the wall. Host bytes
// arrive at wall time, so a core ahead of it sees them come in at once: keep this well under
// a FIFO's worth of line time.
constexpr double MAX_AHEAD_S = 0.0002;
constexpr const char* IDLE = "idle";

// The `size` bytes at `addr` out of the word that holds them.
std::uint32_t narrow(std::uint32_t word, std::uint32_t addr, unsigned size) {
  return size < 4 ? (word >> (8 * (addr & 3))) & ((1u << (8 * size)) - 1) : word;
}

std::string hex32(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

}  // namespace

EmulatedChip::EmulatedChip(const ChipProfile& profile, ChipBus& bus, FlashChip& flash, unsigned xtal_mhz, Host& host)
    : _model(profile.core),
      _bus(bus),
      _flash(flash),
      _host(host),
      _clock_hz(std::uint64_t{xtal_mhz} * _model.clock_per_xtal_mhz * 1'000'000),
      _program_core(make_program_core(_model, *this)),
      _core(*_program_core),
      _uart(_model.uart, _clock_hz, *this),
      _rom(_model, flash, bus.ram(), _clock_hz, *this) {
  _map_memory();
  _rom.install(_core);
  _bus.set_spi_clock([this] { return _seconds(); });
  _bus.set_spi_fault_report([this](std::string_view what, std::uint32_t detail) { _host.chip_fault(what, detail); });
}

EmulatedChip::~EmulatedChip() {
  _bus.set_spi_clock({});
  _bus.set_spi_fault_report({});
}

double EmulatedChip::_seconds() const {
  return static_cast<double>(_core.cycles()) / static_cast<double>(_clock_hz);
}

std::uint64_t EmulatedChip::_wall_cycles() const {
  std::chrono::duration<double> since = std::chrono::steady_clock::now() - _wall_origin;
  return _cycle_origin + static_cast<std::uint64_t>(since.count() * static_cast<double>(_clock_hz));
}

std::uint64_t EmulatedChip::_max_ahead_cycles() const {
  return static_cast<std::uint64_t>(MAX_AHEAD_S * static_cast<double>(_clock_hz));
}

double EmulatedChip::ahead_seconds() const {
  if (!_paced) return 0;
  std::uint64_t wall = _wall_cycles();
  std::uint64_t now = _core.cycles();
  return now > wall ? static_cast<double>(now - wall) / static_cast<double>(_clock_hz) : 0;
}

void EmulatedChip::_map_memory() {
  ChipMemory& ram = _bus.ram();
  std::span<const RamBank> banks = ram.banks();
  for (std::size_t i = 0; i < banks.size(); ++i) {
    const RamBank& bank = banks[i];
    // The ROM's own variables stay off the direct path, so writes to them are seen.
    std::uint32_t at = bank.base;
    std::uint32_t end = bank.base + bank.size;
    while (at < end) {
      std::uint32_t stop = end;
      std::uint32_t resume = end;
      for (const RomRamRange& rom : _model.rom_ram)
        if (rom.from >= at && rom.from < stop) {
          stop = rom.from;
          resume = rom.to;
        }
      if (stop > at) {
        std::uint8_t* host = ram.storage(i) + (at - bank.base);
        const std::uint32_t alias = bank.code_alias ? bank.code_alias + (at - bank.base) : 0;
        _core.map({.base = at,
                   .size = stop - at,
                   .host = host,
                   .executable = bank.executable,
                   .word_only = bank.executable,
                   .writable = true,
                   .code_alias = alias});
        // The same bytes on the instruction bus, the ROM's parts left out there too.
        if (alias)
          _core.map({.base = alias, .size = stop - at, .host = host, .executable = true, .writable = true});
      }
      at = resume;
    }
  }
}

void EmulatedChip::map_flash(const FlashWindow& window) {
  if (window.flash_offset >= _flash.size()) return;
  const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(window.size, _flash.size() - window.flash_offset));
  // Read-only to the program: the content changes only through the flash's own commands.
  ByteView content = _flash.read(window.flash_offset, size);
  _core.map({.base = window.base,
             .size = size,
             .host = const_cast<std::uint8_t*>(content.data()),
             .executable = true,
             .word_only = true,
             .writable = false});
}

void EmulatedChip::start(std::uint32_t entry, std::uint32_t baud) {
  _core.enter(entry, _model);
  _uart.reset();
  _uart.set_rate(baud);
  _rom.reset();
  _idle = _stopped = false;
  _halted_at = {};
  _wall_origin = std::chrono::steady_clock::now();
  _cycle_origin = _core.cycles();
}

void EmulatedChip::rx(ByteView bytes) {
  if (_stopped) return;
  std::uint64_t now = _core.cycles();
  if (_paced) {
    std::uint64_t wall = _wall_cycles();
    // A program that was waiting for input kept polling all along: its time is the wall's.
    if (_idle && wall > now) _core.add_cycles(wall - now);
    now = wall;
  }
  _uart.receive(bytes, now);
  _idle = false;
}

bool EmulatedChip::poll() {
  if (_stopped || _idle) return false;
  auto deadline = std::chrono::steady_clock::now() + POLL_TIME;
  do {
    std::uint64_t budget = SLICE_CYCLES;
    if (_paced) {
      std::uint64_t limit = _wall_cycles() + _max_ahead_cycles();
      if (_core.cycles() >= limit) return false;
      budget = std::min(budget, limit - _core.cycles());
    }
    const ProgramStop stop = _core.run(budget);
    _uart.pump(_core.cycles());
    _after_uart_access();
    switch (stop) {
      case ProgramStop::budget:
        break;
      case ProgramStop::halted:
        if (_core.halt_reason() == IDLE) return false;
        _stopped = true;
        if (_core.halt_reason() == RomFunctions::SOFTWARE_RESET) {
          _drain_uart();
          _host.chip_software_reset();
          return false;
        }
        // A return into the ROM loader says so itself.
        _crash("stopped: " + _core.halt_reason(), _halted_at.pc ? _halted_at.pc : _core.pc(), _halted_at.address,
               !_halted_at.pc && _core.pc() == _model.entry_return ? _core.halt_reason() : "");
        return false;
      case ProgramStop::exception: {
        const ProgramFault fault = _core.fault();
        _crash(fault.cause, fault.pc, fault.address);
        return false;
      }
      case ProgramStop::wait:
        _crash(_core.wait_cause(), _core.pc(), 0);
        return false;
    }
  } while (std::chrono::steady_clock::now() < deadline);
  return true;
}

void EmulatedChip::_after_uart_access() { _core.set_interrupt(_model.uart.interrupt_line, _uart.interrupt()); }

const RomRamRange* EmulatedChip::_rom_ram(std::uint32_t addr) {
  addr = _bus.ram().data_address(addr);
  for (const RomRamRange& rom : _model.rom_ram)
    if (addr >= rom.from && addr < rom.to) return &rom;
  return nullptr;
}

bool EmulatedChip::_peripheral(std::uint32_t addr) const {
  for (const auto& [from, to] : _model.peripherals)
    if (addr >= from && addr < to) return true;
  return false;
}

bool EmulatedChip::load(std::uint32_t addr, unsigned size, std::uint32_t& value) {
  ChipMemory& ram = _bus.ram();
  if (ram.contains(addr, size)) {  // the ROM's variables
    value = 0;
    for (unsigned i = 0; i < size; ++i) value |= std::uint32_t{*ram.at(addr + i)} << (8 * i);
    return true;
  }
  if (_uart.owns(addr)) {
    // Only status reads in a tight loop make an idle loop: a program that does work between
    // two reads (flash calls, inflating) is not waiting.
    // Nor is a loop that changed RAM since the last read: it is working (copying, inflating,
    // walking through pages) and only checks the UART on the way. A short loop over erased
    // flash once did that in fewer cycles than the bound, and was halted for good.
    if (_core.cycles() - _last_uart_load > IDLE_LOOP_CYCLES || _core.memory_changes() != _last_poll_changes)
      _uart.clear_polling();
    _last_uart_load = _core.cycles();
    _last_poll_changes = _core.memory_changes();
    value = narrow(_uart.read(addr, _core.cycles()), addr, size);
    _after_uart_access();
    if (_uart.polling_idle()) {
      _uart.clear_polling();
      std::uint64_t next = _uart.next_event();
      // The end of an erase the program started is an event too: it may be polling for it.
      // Busy is judged exactly as the SPI controller judges it, from the same clock: a flash
      // the program still sees busy must never leave the core idle (the end of the erase
      // rounded onto the current cycle once did, and the board waited for the host for good).
      // A flash that went ready during this streak of polls may be what the program was
      // polling for, next to the UART: it is not idle then, it is about to go on.
      const double now = _seconds();
      const double until = _flash.busy_until();
      const bool flash_just_ready =
          until > 0 && (now - until) * static_cast<double>(_clock_hz) < static_cast<double>(IDLE_STREAK_CYCLES);
      if (now < until) {
        const std::uint64_t ready =
            std::max(_core.cycles() + 1, static_cast<std::uint64_t>(std::ceil(until * static_cast<double>(_clock_hz))));
        next = next ? std::min(next, ready) : ready;
      }
      // Paced, the host may send at any moment of wall time: never skip past it.
      if (_paced && next) next = std::min(next, _wall_cycles() + _max_ahead_cycles());
      if (next > _core.cycles()) {
        _core.add_cycles(next - _core.cycles());  // nothing happens until then
      } else if (next == 0 && !flash_just_ready) {
        _idle = true;
        _core.halt(IDLE);
      }
    }
    return true;
  }
  if (addr - _model.rom_base < _model.rom_size) {
    // The board has no copy of the mask ROM's contents.
    _host.chip_fault("rom-read", addr);
    value = 0;
    return true;
  }
  if (_peripheral(addr)) {
    if (!_bus.modelled(addr) && _unmodelled_seen.insert(addr & ~3u).second) _host.chip_unmodelled(addr);
    value = narrow(_bus.read_word(addr), addr, size);
    return true;
  }
  return false;  // the core's bus error
}

bool EmulatedChip::store(std::uint32_t addr, unsigned size, std::uint32_t value) {
  ChipMemory& ram = _bus.ram();
  if (ram.contains(addr, size)) {
    if (const RomRamRange* rom = _rom_ram(addr)) {
      // The ROM loader's own state, or RAM it is known to use: a real chip would go on with
      // a corrupted loader, or with data the ROM overwrites. The board stops the program
      // there, so such a program fails at once and the crash report says where.
      _host.chip_fault("rom-ram-write", addr);
      _halted_at = {_core.pc(), addr};
      _core.halt("wrote into the ROM's RAM (" + std::string(rom->what) + ") at " + hex32(addr));
      return true;
    }
    for (unsigned i = 0; i < size; ++i) *ram.at(addr + i) = static_cast<std::uint8_t>(value >> (8 * i));
    return true;
  }
  if (_uart.owns(addr)) {
    _uart.write(addr, value, _core.cycles());
    _after_uart_access();
    return true;
  }
  if (_peripheral(addr)) {
    unsigned shift = 8 * (addr & 3);
    if (_model.reset_register && (addr & ~3u) == _model.reset_register && ((value << shift) & _model.reset_bits)) {
      _core.halt(std::string(RomFunctions::SOFTWARE_RESET));
      return true;
    }
    if (!_bus.modelled(addr) && _unmodelled_seen.insert(addr & ~3u).second) _host.chip_unmodelled(addr);
    std::uint32_t mask = size < 4 ? ((1u << (8 * size)) - 1) << shift : 0xFFFFFFFFu;
    _bus.write_word(addr, size < 4 ? value << shift : value, mask);
    return true;
  }
  return false;  // the core's bus error
}

void EmulatedChip::_drain_uart() {
  const double left = _uart.drain(_core.cycles());
  if (_paced && left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
}

void EmulatedChip::_crash(std::string cause, std::uint32_t pc, std::uint32_t address, std::string summary) {
  _stopped = true;
  // The UART goes on sending what the program had written: its last words come out before
  // the report.
  _drain_uart();
  CrashReport report;
  report.cause = std::move(cause);
  report.pc = pc;
  report.address = address;
  report.instruction = _core.disassemble_at(pc);
  report.registers = _core.register_dump();
  for (std::uint32_t at : _core.recent_pcs()) report.recent.push_back(hex32(at).substr(2) + ": " + _core.disassemble_at(at));
  std::string where = hex32(pc);
  if (!summary.empty()) {
    report.summary = std::move(summary);
  } else if (pc - _model.rom_base < _model.rom_size) {
    report.summary = "the program called the ROM at " + where + ", which the board does not serve";
  } else {
    report.summary = report.cause + " at " + where;
    if (!report.instruction.empty()) report.summary += " (" + report.instruction + ")";
    if (address) report.summary += ", address " + hex32(address);
  }
  _host.chip_crash(report);
}

}  // namespace tovask::sim
