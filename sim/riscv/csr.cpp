// CSR reads and writes. Every CSR is a row of one table (number, name, what it holds); the
// read-only user counters are the machine counters seen through other numbers.
#include "sim/riscv/csr.h"

#include <iterator>

#include "sim/riscv/core.h"

namespace tovask::riscv {
namespace {

enum class Holds : std::uint8_t {
  mstatus, misa, mie, mtvec, mscratch, mepc, mcause, mtval, mip,
  cycle_low, cycle_high, instret_low, instret_high, hartid, zero,
};

struct CsrRow {
  unsigned number;
  const char* name;
  Holds holds;
};

constexpr CsrRow kCsrs[] = {
    {csr::MSTATUS, "mstatus", Holds::mstatus},
    {csr::MISA, "misa", Holds::misa},
    {csr::MIE, "mie", Holds::mie},
    {csr::MTVEC, "mtvec", Holds::mtvec},
    {csr::MSCRATCH, "mscratch", Holds::mscratch},
    {csr::MEPC, "mepc", Holds::mepc},
    {csr::MCAUSE, "mcause", Holds::mcause},
    {csr::MTVAL, "mtval", Holds::mtval},
    {csr::MIP, "mip", Holds::mip},
    {csr::MCYCLE, "mcycle", Holds::cycle_low},
    {csr::MINSTRET, "minstret", Holds::instret_low},
    {csr::MCYCLEH, "mcycleh", Holds::cycle_high},
    {csr::MINSTRETH, "minstreth", Holds::instret_high},
    {csr::CYCLE, "cycle", Holds::cycle_low},
    {csr::INSTRET, "instret", Holds::instret_low},
    {csr::CYCLEH, "cycleh", Holds::cycle_high},
    {csr::INSTRETH, "instreth", Holds::instret_high},
    {csr::MVENDORID, "mvendorid", Holds::zero},
    {csr::MARCHID, "marchid", Holds::zero},
    {csr::MIMPID, "mimpid", Holds::zero},
    {csr::MHARTID, "mhartid", Holds::hartid},
};

const CsrRow* find(unsigned number) {
  for (const CsrRow& row : kCsrs) {
    if (row.number == number) return &row;
  }
  return nullptr;
}

// Bits software can change; the others read as the core fixes them.
constexpr std::uint32_t kMstatusWritable = mstatus::MIE | mstatus::MPIE;
// Machine software, timer and external interrupt enables.
constexpr std::uint32_t kMieWritable = 0x888;

}  // namespace

const char* csr_name(unsigned number) {
  const CsrRow* row = find(number);
  return row == nullptr ? nullptr : row->name;
}

bool Core::read_csr(unsigned number, std::uint32_t& value) const {
  const CsrRow* row = find(number);
  if (row == nullptr) return false;
  const std::uint64_t mcycle = _cycles + _mcycle_adjust, minstret = _instructions + _minstret_adjust;
  switch (row->holds) {
    case Holds::mstatus: value = _mstatus; break;
    case Holds::misa: value = _config.misa; break;
    case Holds::mie: value = _mie; break;
    case Holds::mtvec: value = _mtvec; break;
    case Holds::mscratch: value = _mscratch; break;
    case Holds::mepc: value = _mepc; break;
    case Holds::mcause: value = _mcause; break;
    case Holds::mtval: value = _mtval; break;
    case Holds::mip: value = _mip; break;
    case Holds::cycle_low: value = static_cast<std::uint32_t>(mcycle); break;
    case Holds::cycle_high: value = static_cast<std::uint32_t>(mcycle >> 32); break;
    case Holds::instret_low: value = static_cast<std::uint32_t>(minstret); break;
    case Holds::instret_high: value = static_cast<std::uint32_t>(minstret >> 32); break;
    case Holds::hartid: value = _config.mhartid; break;
    case Holds::zero: value = 0; break;
  }
  return true;
}

bool Core::write_csr(unsigned number, std::uint32_t value) {
  const CsrRow* row = find(number);
  if (row == nullptr || csr_read_only(number)) return false;
  // A counter write sets the value the counter reads now; it counts on from there.
  const auto set_half = [](std::uint64_t& adjust, std::uint64_t now, bool high, std::uint32_t v) {
    const std::uint64_t current = now + adjust;
    const std::uint64_t wanted = high ? (current & 0xFFFFFFFFull) | (static_cast<std::uint64_t>(v) << 32)
                                      : (current & ~0xFFFFFFFFull) | v;
    adjust = wanted - now;
  };
  switch (row->holds) {
    case Holds::mstatus: _mstatus = (value & kMstatusWritable) | mstatus::MPP_MACHINE; break;
    case Holds::mie: _mie = value & kMieWritable; break;
    // Direct and vectored modes; a reserved mode leaves mtvec as it was.
    case Holds::mtvec:
      if ((value & 3) < 2) _mtvec = value;
      break;
    case Holds::mscratch: _mscratch = value; break;
    // Instructions sit on 2-byte boundaries.
    case Holds::mepc: _mepc = value & ~1u; break;
    case Holds::mcause: _mcause = value; break;
    case Holds::mtval: _mtval = value; break;
    case Holds::cycle_low: set_half(_mcycle_adjust, _cycles, false, value); break;
    case Holds::cycle_high: set_half(_mcycle_adjust, _cycles, true, value); break;
    case Holds::instret_low: set_half(_minstret_adjust, _instructions, false, value); break;
    case Holds::instret_high: set_half(_minstret_adjust, _instructions, true, value); break;
    // No interrupt source is modelled that software could set pending; misa is fixed.
    case Holds::mip:
    case Holds::misa:
    case Holds::hartid:
    case Holds::zero: break;
  }
  return true;
}

}  // namespace tovask::riscv
