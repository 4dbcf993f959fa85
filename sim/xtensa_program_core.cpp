/*
 * Adapts the Xtensa core to the simulator's program-core interface. The model's ISA selects the
 * ESP32 or the lx106 configuration, and the same _windowed flag later picks the calling convention
 * for intercept arguments and returns. Mappings, intercepts and entry state are forwarded to the
 * core, and the core's stop reasons and faults are translated back. The class also serves as the
 * core's bus, sending unmapped loads and stores to ProgramBus and reporting any refusal as a
 * load/store error.
 */
#include "sim/xtensa_program_core.h"

#include "sim/xtensa/disassembler.h"
#include "sim/xtensa/sr_access.h"

namespace tovask::sim {

// _core's initializer reads _windowed, so _windowed must stay declared before _core.
XtensaProgramCore::XtensaProgramCore(const CoreModel& model, ProgramBus& bus)
    : _windowed(model.isa == CoreIsa::xtensa_windowed),
      _bus(bus),
      _core(_windowed ? xtensa::CoreConfig::esp32() : xtensa::CoreConfig::lx106(), *this) {}

void XtensaProgramCore::map(const ProgramRegion& region) {
  _core.map({.base = region.base,
             .size = region.size,
             .host = region.host,
             .executable = region.executable,
             .word_only = region.word_only,
             .writable = region.writable});
}

// An empty handler clears the intercept; otherwise the wrapper passes this adapter, not the raw
// core, to the handler.
void XtensaProgramCore::intercept(std::uint32_t addr, Intercept handler) {
  if (!handler) {
    _core.intercept(addr, {});
    return;
  }
  _core.intercept(addr, [this, handler = std::move(handler)](xtensa::Core&) { handler(*this); });
}

// The core is reset before any writes. WINDOWBASE and WINDOWSTART are set before PS, and only the
// UART line is enabled. Every value goes through write_sr, so its bit masks apply.
void XtensaProgramCore::enter(std::uint32_t entry, const CoreModel& model) {
  _core.reset();
  if (_windowed) {
    _core.write_sr(xtensa::sr::WINDOWBASE, model.xtensa_entry.windowbase);
    _core.write_sr(xtensa::sr::WINDOWSTART, model.xtensa_entry.windowstart);
  }
  _core.write_sr(xtensa::sr::PS, model.xtensa_entry.ps);
  _core.write_sr(xtensa::sr::INTENABLE, 1u << model.uart.interrupt_line);
  _core.set_a(0, model.entry_return);
  _core.set_a(1, model.entry_sp);
  _core.set_pc(entry);
}

ProgramStop XtensaProgramCore::run(std::uint64_t cycles) {
  switch (_core.run(cycles)) {
    case xtensa::Stop::budget:
      return ProgramStop::budget;
    case xtensa::Stop::halted:
      return ProgramStop::halted;
    case xtensa::Stop::exception:
      return ProgramStop::exception;
    case xtensa::Stop::waiti:
      return ProgramStop::wait;
  }
  // Reached only by a Stop value outside the four cases.
  return ProgramStop::halted;
}

std::uint32_t XtensaProgramCore::call_arg(unsigned i) const {
  return _windowed ? _core.windowed_arg(i) : _core.call0_arg(i);
}

void XtensaProgramCore::call_return(std::uint32_t value) {
  if (_windowed)
    _core.return_windowed(value);
  else
    _core.return_call0(value);
}

ProgramFault XtensaProgramCore::fault() const {
  // "LoadStoreError (3)": the name people look up, and the number the chip reports.
  const std::uint32_t cause = _core.exception_cause();
  return {xtensa::cause_name(cause) + " (" + std::to_string(cause) + ")", _core.exception_pc(),
          _core.exception_vaddr()};
}

// Collects up to three bytes, stopping at the first unreadable one, and returns an empty string
// when even the first byte cannot be read.
std::string XtensaProgramCore::disassemble_at(std::uint32_t pc) const {
  std::uint8_t bytes[3];
  unsigned available = 0;
  while (available < 3 && _core.peek(pc + available, bytes + available, 1)) ++available;
  if (available == 0) return "";
  return xtensa::disassemble(_core.config(), bytes, available, pc).text;
}

// cause is written only when the bus refuses the access.
bool XtensaProgramCore::load(std::uint32_t addr, unsigned size, std::uint32_t& value, std::uint32_t& cause) {
  if (_bus.load(addr, size, value)) return true;
  cause = xtensa::CAUSE_LOAD_STORE_ERROR;
  return false;
}

bool XtensaProgramCore::store(std::uint32_t addr, unsigned size, std::uint32_t value, std::uint32_t& cause) {
  if (_bus.store(addr, size, value)) return true;
  cause = xtensa::CAUSE_LOAD_STORE_ERROR;
  return false;
}

}  // namespace tovask::sim
