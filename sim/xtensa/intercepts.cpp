// Helpers for intercepts that stand in for ROM functions: argument access and returns under
// both calling conventions. Registers a real callee would have clobbered get a marker value
// so code that wrongly relies on them fails visibly.
#include <cstdio>

#include "sim/xtensa/core.h"
#include "sim/xtensa/ps.h"

namespace tovask::xtensa {
namespace {

constexpr std::uint32_t kClobbered = 0xDEADBEEF;

}  // namespace

std::uint32_t Core::windowed_arg(unsigned i) const {
  // Physical registers: after CALL12 the fifth argument onwards lie past the caller's a15.
  const unsigned n = ps::callinc(_ps);
  return _ar[(_wb4 + 4 * n + 2 + i) & _ar_mask];
}

void Core::return_call0(std::uint32_t value) {
  const std::uint32_t ret = reg(0);
  for (unsigned i = 3; i <= 11; ++i) reg(i) = kClobbered;
  reg(2) = value;
  _pc = ret;
}

void Core::return_windowed(std::uint32_t value) {
  char where[64];
  std::snprintf(where, sizeof where, " (function at 0x%08x)", _pc);
  const unsigned n = ps::callinc(_ps);
  if (n == 0) {
    halt(std::string("windowed return from a function not entered by CALL4/8/12: PS.CALLINC is 0") + where);
    return;
  }
  if (!(_ps & ps::WOE)) {
    halt(std::string("windowed return with PS.WOE clear") + where);
    return;
  }
  if (_ps & ps::EXCM) {
    halt(std::string("windowed return with PS.EXCM set") + where);
    return;
  }
  const std::uint32_t ret = reg(4 * n);
  // The callee's a0..a7 are the caller's a(4n)..a(4n+7); only those inside the caller's
  // window are marked (beyond it lie registers of older frames).
  for (unsigned i = 4 * n; i < 4 * n + 8 && i < 16; ++i) reg(i) = kClobbered;
  reg(4 * n + 2) = value;
  _pc = (_pc & 0xC0000000u) | (ret & 0x3FFFFFFFu);
}

}  // namespace tovask::xtensa
