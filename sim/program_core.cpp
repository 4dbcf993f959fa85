/*
 * Chooses the core by instruction set: RISC-V models get RiscvProgramCore, and all others get
 * XtensaProgramCore.
 */
#include "sim/program_core.h"

#include "sim/riscv_program_core.h"
#include "sim/xtensa_program_core.h"

namespace tovask::sim {

std::unique_ptr<ProgramCore> make_program_core(const CoreModel& model, ProgramBus& bus) {
  if (model.isa == CoreIsa::riscv) return std::make_unique<RiscvProgramCore>(bus);
  return std::make_unique<XtensaProgramCore>(model, bus);
}

}  // namespace tovask::sim
