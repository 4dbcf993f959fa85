// Exceptions and interrupts: the state a real core sets on entry, then either the vector
// (when there is code or an intercept there) or a stop that reports the exception.
#include <algorithm>

#include "sim/xtensa/core.h"
#include "sim/xtensa/ps.h"

namespace tovask::xtensa {
namespace {

bool has_vaddr(std::uint32_t cause) {
  switch (cause) {
    case 2: case 3: case 9: case 12: case 13: case 14: case 15: case 16: case 17: case 18:
    case 20: case 24: case 25: case 26: case 28: case 29: return true;
    default: return false;
  }
}

}  // namespace

std::string cause_name(std::uint32_t cause) {
  switch (cause) {
    case CAUSE_ILLEGAL: return "IllegalInstruction";
    case CAUSE_SYSCALL: return "Syscall";
    case CAUSE_FETCH_ERROR: return "InstructionFetchError";
    case CAUSE_LOAD_STORE_ERROR: return "LoadStoreError";
    case CAUSE_LEVEL1_INTERRUPT: return "Level1Interrupt";
    case CAUSE_ALLOCA: return "Alloca";
    case CAUSE_DIVIDE_BY_ZERO: return "IntegerDivideByZero";
    case 8: return "Privileged";
    case CAUSE_ALIGNMENT: return "LoadStoreAlignment";
    case 12: return "InstrPIFDataError";
    case 13: return "LoadStorePIFDataError";
    case 14: return "InstrPIFAddrError";
    case 15: return "LoadStorePIFAddrError";
    case CAUSE_FETCH_PROHIBITED: return "InstFetchProhibited";
    case CAUSE_LOAD_PROHIBITED: return "LoadProhibited";
    case CAUSE_STORE_PROHIBITED: return "StoreProhibited";
    case CAUSE_WINDOW_OVERFLOW: return "WindowOverflow";
    case CAUSE_WINDOW_UNDERFLOW: return "WindowUnderflow";
    case CAUSE_DEBUG: return "Debug (BREAK)";
    case CAUSE_HIGH_INTERRUPT: return "HighPriorityInterrupt";
    default: break;
  }
  if (cause >= 32 && cause < 40) return "Coprocessor" + std::to_string(cause - 32) + "Disabled";
  return "cause " + std::to_string(cause);
}

void Core::exception(std::uint32_t cause, std::uint32_t epc, bool with_vaddr, std::uint32_t vaddr) {
  _exccause = cause;
  if (with_vaddr && has_vaddr(cause)) _excvaddr = vaddr;
  std::uint32_t vector;
  if (_ps & ps::EXCM) {
    _depc = epc;
    vector = _config.double_vector;
  } else {
    _epc[1] = epc;
    vector = (_ps & ps::UM) ? _config.user_vector : _config.kernel_vector;
  }
  set_ps(_ps | ps::EXCM);
  enter_vector(_vecbase + vector, cause, epc, with_vaddr ? vaddr : 0);
}

void Core::enter_vector(std::uint32_t vector, std::uint32_t cause, std::uint32_t epc, std::uint32_t vaddr) {
  _waiting = false;
  if (executable_at(vector)) {
    _pc = vector;
    return;
  }
  stop_on_exception(cause, epc, vaddr);
}

void Core::stop_on_exception(std::uint32_t cause, std::uint32_t epc, std::uint32_t vaddr) {
  _exc_cause = cause;
  _exc_pc = epc;
  _exc_vaddr = vaddr;
  _pc = epc;
  _stop_pending = true;
  _stop_reason = Stop::exception;
  request_event();
}

void Core::take_level(unsigned level, std::uint32_t epc, std::uint32_t report_cause) {
  _epc[level] = epc;
  _eps[level] = _ps;
  set_ps((_ps & ~ps::INTLEVEL_MASK) | level | ps::EXCM);
  enter_vector(_vecbase + _config.level_vector[level], report_cause, epc, 0);
}

bool Core::take_pending_interrupt(std::uint32_t epc) {
  const std::uint32_t pending = _interrupt & _intenable;
  if (pending == 0) return false;
  unsigned level = 0;
  for (unsigned bit = 0; bit < 32; ++bit) {
    if ((pending >> bit) & 1) level = std::max<unsigned>(level, _config.interrupt_level[bit]);
  }
  if (level == 0 || level <= ps::intlevel(_ps)) return false;
  if (level <= _config.excm_level && (_ps & ps::EXCM)) return false;
  if (level == 1) {
    exception(CAUSE_LEVEL1_INTERRUPT, epc);
  } else {
    take_level(level, epc, CAUSE_HIGH_INTERRUPT);
  }
  return true;
}

void Core::debug_exception(std::uint32_t epc, std::uint32_t debugcause_bit) {
  _debugcause = debugcause_bit;
  if (ps::intlevel(_ps) < _config.debug_level) {
    take_level(_config.debug_level, epc, CAUSE_DEBUG);
  } else {
    // A real core ignores a BREAK at or above the debug level; code only reaches one through
    // a trap, so stop and report it instead of running on.
    stop_on_exception(CAUSE_DEBUG, epc, 0);
  }
}

}  // namespace tovask::xtensa
