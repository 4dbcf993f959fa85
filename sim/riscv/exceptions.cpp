// Traps: the state a machine-mode hart sets on entry, then either the handler at mtvec (when
// one is installed and there is code or an intercept there) or a stop that reports the trap.
#include "sim/riscv/core.h"
#include "sim/riscv/csr.h"

namespace tovask::riscv {
namespace {

constexpr const char* kCauseNames[] = {
    "instruction address misaligned",
    "instruction access fault",
    "illegal instruction",
    "breakpoint",
    "load address misaligned",
    "load access fault",
    "store/AMO address misaligned",
    "store/AMO access fault",
    "environment call from U-mode",
    "environment call from S-mode",
    nullptr,
    "environment call from M-mode",
};

}  // namespace

std::string cause_name(std::uint32_t cause) {
  if (cause < std::size(kCauseNames) && kCauseNames[cause] != nullptr) return kCauseNames[cause];
  return "cause " + std::to_string(cause);
}

void Core::trap(std::uint32_t cause, std::uint32_t epc, std::uint32_t tval) {
  _mepc = epc;
  _mcause = cause;
  _mtval = tval;
  const bool enabled = (_mstatus & mstatus::MIE) != 0;
  _mstatus = (_mstatus & ~(mstatus::MIE | mstatus::MPIE)) | (enabled ? mstatus::MPIE : 0) | mstatus::MPP_MACHINE;
  // Exceptions go to the base in both the direct and the vectored mode.
  const std::uint32_t handler = _mtvec & ~3u;
  if (_mtvec != 0 && executable_at(handler)) {
    _pc = handler;
    return;
  }
  _exc_cause = cause;
  _exc_pc = epc;
  _exc_tval = tval;
  _pc = epc;
  _stop_pending = true;
  _stop_reason = Stop::exception;
  request_event();
}

void Core::mret() {
  const bool enabled = (_mstatus & mstatus::MPIE) != 0;
  _mstatus = (_mstatus & ~mstatus::MIE) | (enabled ? mstatus::MIE : 0) | mstatus::MPIE | mstatus::MPP_MACHINE;
  _pc = _mepc;
}

}  // namespace tovask::riscv
