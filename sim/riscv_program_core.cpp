/*
 * Adapts the generic RISC-V core to the ProgramCore interface with the ESP32-C3 configuration, and
 * also acts as that core's bus, so every access that hits no mapped region comes back through load
 * and store here and goes on to the ProgramBus. Regions are mapped and enter sets up the entry
 * state before run is called. Intercept handlers are wrapped so they receive this object rather
 * than the core. After a run ends with an exception, fault turns the core's recorded cause, PC and
 * mtval into a readable report.
 */
#include "sim/riscv_program_core.h"

#include <cstdio>

#include "sim/riscv/disassembler.h"

namespace tovask::sim {

// The core gets this object as its bus; _bus is declared before _core, so it is already bound when
// the core is built.
RiscvProgramCore::RiscvProgramCore(ProgramBus& bus) : _bus(bus), _core(riscv::CoreConfig::esp32c3(), *this) {}

void RiscvProgramCore::map(const ProgramRegion& region) {
  _core.map({.base = region.base,
             .size = region.size,
             .host = region.host,
             .executable = region.executable,
             .writable = region.writable,
             .code_alias = region.code_alias});
}

// An empty handler is passed on to the core as an empty intercept rather than being wrapped.
void RiscvProgramCore::intercept(std::uint32_t addr, Intercept handler) {
  if (!handler) {
    _core.intercept(addr, {});
    return;
  }
  _core.intercept(addr, [this, handler = std::move(handler)](riscv::Core&) { handler(*this); });
}

// The reset has to come first, because the registers and PC set after it would otherwise be
// overwritten.
void RiscvProgramCore::enter(std::uint32_t entry, const CoreModel& model) {
  // Machine mode, interrupts off (mstatus.MIE 0), no trap vector of the program's own.
  _core.reset();
  _core.set_x(1, model.entry_return);
  _core.set_x(2, model.entry_sp);
  _core.set_pc(entry);
  // The loader never expects the program back: a return into it ends the program.
  char where[16];
  std::snprintf(where, sizeof where, "0x%08x", model.entry_return);
  _core.intercept(model.entry_return, [text = std::string("the program returned into the ROM loader at ") + where +
                                                " (the return address it was entered with)"](riscv::Core& c) {
    c.halt(text);
  });
}

// Each core stop maps to one program stop; a value outside the enum falls through to halted.
ProgramStop RiscvProgramCore::run(std::uint64_t cycles) {
  switch (_core.run(cycles)) {
    case riscv::Stop::budget:
      return ProgramStop::budget;
    case riscv::Stop::halted:
      return ProgramStop::halted;
    case riscv::Stop::exception:
      return ProgramStop::exception;
    case riscv::Stop::wfi:
      return ProgramStop::wait;
  }
  return ProgramStop::halted;
}

// Only the fetch, load and store causes carry an address; any other cause reports address 0.
ProgramFault RiscvProgramCore::fault() const {
  // "illegal instruction (2)": the name, and the mcause the chip reports.
  const std::uint32_t cause = _core.exception_cause();
  std::uint32_t address = 0;
  switch (cause) {
    case riscv::CAUSE_MISALIGNED_FETCH:
    case riscv::CAUSE_FETCH_ACCESS:
    case riscv::CAUSE_MISALIGNED_LOAD:
    case riscv::CAUSE_LOAD_ACCESS:
    case riscv::CAUSE_MISALIGNED_STORE:
    case riscv::CAUSE_STORE_ACCESS:
      address = _core.exception_tval();  // mtval holds the address for these
      break;
    default:
      break;
  }
  return {riscv::cause_name(cause) + " (" + std::to_string(cause) + ")", _core.exception_pc(), address};
}

// Bytes are peeked one at a time, so an instruction cut off by the end of readable memory is still
// disassembled from what is there; with nothing readable the result is empty.
std::string RiscvProgramCore::disassemble_at(std::uint32_t pc) const {
  std::uint8_t bytes[4];
  unsigned available = 0;
  while (available < 4 && _core.peek(pc + available, bytes + available, 1)) ++available;
  if (available == 0) return "";
  return riscv::disassemble(bytes, available, pc).text;
}

// The cause is left unchanged, so a bus failure reaches the trap as the load access fault the core
// preset.
bool RiscvProgramCore::load(std::uint32_t addr, unsigned size, std::uint32_t& value, std::uint32_t&) {
  return _bus.load(addr, size, value);  // the cause stays the load access fault
}

bool RiscvProgramCore::store(std::uint32_t addr, unsigned size, std::uint32_t value, std::uint32_t&) {
  return _bus.store(addr, size, value);
}

}  // namespace tovask::sim
