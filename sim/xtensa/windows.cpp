// The windowed register file of the ESP32 core: window checks, overflow and underflow,
// ENTRY / RETW / MOVSP. WINDOWBASE counts groups of four of the 64 physical registers.
#include "sim/xtensa/core.h"
#include "sim/xtensa/ps.h"

namespace tovask::xtensa {
namespace {

// Offsets from VECBASE for each frame size of four, eight or twelve registers.
constexpr std::uint32_t kOverflow4 = 0x000, kUnderflow4 = 0x040;
constexpr std::uint32_t kOverflow8 = 0x080, kUnderflow8 = 0x0C0;
constexpr std::uint32_t kOverflow12 = 0x100, kUnderflow12 = 0x140;

// Window numbers wrap modulo 16, so window -1 from base 0 tests bit 15.
bool live(std::uint32_t windowstart, unsigned window) { return (windowstart >> (window & 15)) & 1; }

}  // namespace

// Largest CALLn increment that ENTRY may use without spilling. The first live window k steps above
// the base limits it to k-1; for example, a live base+2 gives 1, which allows only CALL4.
// Unwindowed code, WOE clear or EXCM set impose no limit.
unsigned Core::window_limit() const {
  if (!_config.windowed || !(_ps & ps::WOE) || (_ps & ps::EXCM)) return 3;
  for (unsigned k = 1; k <= 3; ++k) {
    if (live(_windowstart, _windowbase + k)) return k - 1;
  }
  return 3;
}

void Core::window_overflow(std::uint32_t pc) {
  unsigned k = 1;
  while (k < 3 && !live(_windowstart, _windowbase + k)) ++k;
  // The nearest live window within three steps above the base is the frame to spill.
  const unsigned spill = (_windowbase + k) & 15;
  // The frame to spill reaches up to the next live window: its callee's CALLn increment.
  unsigned size = 1;
  while (size < 16 && !live(_windowstart, spill + size)) ++size;
  // The spilled frame's size runs to the next live window: 1 group selects the 4-register handler,
  // 2 the 8, and 3 or more the 12.
  const std::uint32_t vector = size == 1 ? kOverflow4 : size == 2 ? kOverflow8 : kOverflow12;
  // OWB saves the current WINDOWBASE before the base moves to the spilled frame, so the handler
  // can return to it.
  const std::uint32_t new_ps = (_ps & ~ps::OWB_MASK) | (_windowbase << ps::OWB_SHIFT) | ps::EXCM;
  _windowbase = spill;
  _epc[1] = pc;
  set_ps(new_ps);
  enter_vector(_vecbase + vector, CAUSE_WINDOW_OVERFLOW, pc, 0);
}

// n and new_wb come from do_retw; the handler runs with the caller's window as its base.
void Core::window_underflow(std::uint32_t pc, unsigned n, unsigned new_wb) {
  const std::uint32_t vector = n == 1 ? kUnderflow4 : n == 2 ? kUnderflow8 : kUnderflow12;
  const std::uint32_t new_ps = (_ps & ~ps::OWB_MASK) | (_windowbase << ps::OWB_SHIFT) | ps::EXCM;
  _windowbase = new_wb;
  _epc[1] = pc;
  set_ps(new_ps);
  enter_vector(_vecbase + vector, CAUSE_WINDOW_UNDERFLOW, pc, 0);
}

// The callee's new stack pointer is written into a(4c+s) before the rotation, which is the
// callee's a(s) after it. For example, c=2 and s=1 write a9 and then advance the base by 2.
bool Core::do_entry(std::uint32_t pc, unsigned s, std::uint32_t frame) {
  if (s > 3 || !(_ps & ps::WOE) || (_ps & ps::EXCM)) {
    exception(CAUSE_ILLEGAL, pc);
    return false;
  }
  const unsigned c = ps::callinc(_ps);
  if (c > _win_limit) {
    window_overflow(pc);
    return false;
  }
  const std::uint32_t sp = reg(s);
  reg(4 * c + s) = sp - frame;
  _windowbase = (_windowbase + c) & 15;
  _windowstart |= 1u << _windowbase;
  window_changed();
  return true;
}

bool Core::do_retw(std::uint32_t pc) {
  const std::uint32_t a0 = reg(0);
  // The top two bits of a0 hold the caller's CALLn increment; 0 means the caller did not use a
  // windowed call.
  const unsigned n = a0 >> 30;
  if (n == 0 || !(_ps & ps::WOE) || (_ps & ps::EXCM)) {
    exception(CAUSE_ILLEGAL, pc);
    return false;
  }
  // A live frame nearer than n below this one means the return address does not belong here.
  for (unsigned k = 1; k < n; ++k) {
    if (live(_windowstart, _windowbase - k)) {
      exception(CAUSE_ILLEGAL, pc);
      return false;
    }
  }
  const unsigned caller = (_windowbase - n) & 15;
  if (!live(_windowstart, caller)) {
    window_underflow(pc, n, caller);
    return false;
  }
  // The returning frame's bit is cleared before the base moves to the caller.
  _windowstart &= ~(1u << _windowbase);
  _windowbase = caller;
  window_changed();
  // The top two bits of the return address come from the current pc, because a0 uses them for the
  // increment.
  _pc = (pc & 0xC0000000u) | (a0 & 0x3FFFFFFFu);
  return true;
}

// Raises an alloca exception when none of the three windows below the base is live.
bool Core::do_movsp(std::uint32_t pc, unsigned t, unsigned s) {
  if (!live(_windowstart, _windowbase - 1) && !live(_windowstart, _windowbase - 2) &&
      !live(_windowstart, _windowbase - 3)) {
    exception(CAUSE_ALLOCA, pc);
    return false;
  }
  reg(t) = reg(s);
  return true;
}

}  // namespace tovask::xtensa
