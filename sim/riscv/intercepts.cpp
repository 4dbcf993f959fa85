// Helpers for intercepts that stand in for ROM functions. Registers a real callee would have
// clobbered get a marker value so code that wrongly relies on them fails visibly.
#include "sim/riscv/core.h"

namespace tovask::riscv {
namespace {

constexpr std::uint32_t kClobbered = 0xDEADBEEF;
// The caller-saved registers besides a0: t0-t2 (x5-x7), a1-a7 (x11-x17), t3-t6 (x28-x31).
constexpr unsigned kCallerSaved[] = {5, 6, 7, 11, 12, 13, 14, 15, 16, 17, 28, 29, 30, 31};

}  // namespace

void Core::return_from_call(std::uint32_t value) {
  const std::uint32_t ret = _x[1];
  for (unsigned i : kCallerSaved) _x[i] = kClobbered;
  _x[10] = value;
  _pc = ret;
}

}  // namespace tovask::riscv
