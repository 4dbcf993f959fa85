#pragma once
// A program's CPU on the ESP32-C3: the RV32IMC core, machine mode, the ilp32 calling
// convention for the ROM's functions.

#include "sim/program_core.h"
#include "sim/riscv/core.h"

namespace tovask::sim {

class RiscvProgramCore final : public ProgramCore, private riscv::Bus {
 public:
  explicit RiscvProgramCore(ProgramBus& bus);

  void map(const ProgramRegion& region) override;
  void invalidate(std::uint32_t addr, std::uint32_t size) override { _core.invalidate(addr, size); }
  void intercept(std::uint32_t addr, Intercept handler) override;
  void enter(std::uint32_t entry, const CoreModel& model) override;
  ProgramStop run(std::uint64_t cycles) override;
  void halt(std::string why) override { _core.halt(std::move(why)); }
  const std::string& halt_reason() const override { return _core.halt_reason(); }
  std::uint32_t pc() const override { return _core.pc(); }
  std::uint64_t cycles() const override { return _core.cycles(); }
  void add_cycles(std::uint64_t cycles) override { _core.add_cycles(cycles); }
  std::uint64_t memory_changes() const override { return _core.memory_changes(); }
  // The C3 routes peripheral interrupts through its interrupt matrix, which the board does
  // not model: a program polls.
  void set_interrupt(unsigned, bool) override {}
  std::uint32_t call_arg(unsigned i) const override { return _core.arg(i); }
  void call_return(std::uint32_t value) override { _core.return_from_call(value); }
  ProgramFault fault() const override;
  std::string register_dump() const override { return _core.register_dump(); }
  std::vector<std::uint32_t> recent_pcs() const override { return _core.recent_pcs(); }
  std::string disassemble_at(std::uint32_t pc) const override;
  std::string wait_cause() const override { return "WFI with no interrupt that could wake the core"; }

 private:
  bool load(std::uint32_t addr, unsigned size, std::uint32_t& value, std::uint32_t& cause) override;
  bool store(std::uint32_t addr, unsigned size, std::uint32_t value, std::uint32_t& cause) override;

  ProgramBus& _bus;
  riscv::Core _core;
};

}  // namespace tovask::sim
