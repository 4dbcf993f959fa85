// What a crash report shows: the trap, the registers, the last instructions disassembled.
#include <algorithm>
#include <cstdio>

#include "sim/riscv/core.h"
#include "sim/riscv/disassembler.h"
#include "sim/riscv/region_state.h"

namespace tovask::riscv {

std::vector<std::uint32_t> Core::recent_pcs() const {
  const std::uint64_t n = std::min<std::uint64_t>(_recent_count, _recent.size());
  std::vector<std::uint32_t> pcs;
  pcs.reserve(n);
  // _recent is a 16-slot ring filled at _recent_count & 15. With a count of 20, n is 16, and i
  // runs from 4 to 19, reading slots 4..15 and then 0..3, oldest first.
  for (std::uint64_t i = _recent_count - n; i < _recent_count; ++i) pcs.push_back(_recent[i & 15]);
  return pcs;
}

// Reads host buffers byte by byte, so a range may cross from one region into the next. It never
// touches the bus, so peripherals see no access. It fails at the first unmapped byte, though
// earlier bytes are already written to out.
bool Core::peek(std::uint32_t addr, std::uint8_t* out, unsigned n) const {
  for (unsigned i = 0; i < n; ++i) {
    const RegionState* r = find_region(addr + i);
    if (r == nullptr) return false;
    out[i] = r->region.host[addr + i - r->region.base];
  }
  return true;
}

std::string Core::register_dump() const {
  std::string out;
  char line[160];
  std::snprintf(line, sizeof line, "pc=%08x cycles=%llu instructions=%llu\n", _pc,
                static_cast<unsigned long long>(_cycles), static_cast<unsigned long long>(_instructions));
  out += line;
  for (unsigned i = 0; i < 32; ++i) {
    // Four registers to a line: every fourth entry ends with a newline instead of a space.
    std::snprintf(line, sizeof line, "%-4s=%08x%s", register_name(i), _x[i], (i % 4 == 3) ? "\n" : " ");
    out += line;
  }
  std::snprintf(line, sizeof line, "mstatus=%08x mtvec=%08x mepc=%08x mcause=%08x mtval=%08x\n", _mstatus, _mtvec,
                _mepc, _mcause, _mtval);
  out += line;
  return out;
}

std::string Core::crash_report() const {
  char line[160];
  std::snprintf(line, sizeof line, "%s (mcause %u) at pc 0x%08x, mtval 0x%08x\n", cause_name(_exc_cause).c_str(),
                _exc_cause, _exc_pc, _exc_tval);
  std::string out = line;
  out += register_dump();
  out += "recent instructions:\n";
  for (std::uint32_t at : recent_pcs()) {
    std::uint8_t bytes[4] = {};
    unsigned available = 0;
    while (available < 4 && peek(at + available, bytes + available, 1)) ++available;
    const std::string text = available == 0 ? "(not mapped)" : disassemble(bytes, available, at).text;
    std::snprintf(line, sizeof line, "  %08x: %s\n", at, text.c_str());
    out += line;
  }
  return out;
}

}  // namespace tovask::riscv
