/*
 * Special register access driven by a 256-entry table that is built once and lists each number's
 * disassembler name, its access direction and which core has it. sr_accessible filters that table
 * by the configuration (LX6 options, LITBASE, interrupt level count, CCOMPARE count) and by the
 * kind of access, and sr_name builds on it. read_sr and write_sr make the same check first and
 * then map each number onto a Core field. Writes keep only the bits each field holds, and writes
 * to timers, window or interrupt registers also reschedule timers, update the window or request an
 * event.
 */
#include "sim/xtensa/sr_access.h"

#include <array>
#include <cstdio>

#include "sim/xtensa/core.h"
#include "sim/xtensa/ps.h"

namespace tovask::xtensa {
namespace {

// RW allows read, write and exchange; RO allows read only; WO allows write only; sr_accessible
// allows exchange only for RW.
enum Kind : std::uint8_t { RW, RO, WO };

struct SrInfo {
  const char* name;   // nullptr: no register with this number
  Kind kind;
  bool esp32_only;    // lx106 lacks it
  bool lx106_only;
};

// Numbers that depend on counts (EPCn, EPSn, EXCSAVEn, CCOMPAREn, IBREAKA1...) are checked
// against the configuration separately in sr_accessible().
std::array<SrInfo, 256> build_table() {
  // Value-initialised, so every number that set() never touches has a null name and sr_accessible
  // rejects it.
  std::array<SrInfo, 256> t{};
  // With the defaults, an entry is read-write and present on both cores unless a flag says
  // otherwise.
  const auto set = [&](unsigned n, const char* name, Kind kind = RW, bool esp32_only = false, bool lx106_only = false) {
    t[n] = SrInfo{name, kind, esp32_only, lx106_only};
  };
  set(sr::LBEG, "lbeg", RW, true);
  set(sr::LEND, "lend", RW, true);
  set(sr::LCOUNT, "lcount", RW, true);
  set(sr::SAR, "sar");
  set(sr::LITBASE, "litbase", RW, false, true);
  set(sr::SCOMPARE1, "scompare1", RW, true);
  set(sr::WINDOWBASE, "windowbase", RW, true);
  set(sr::WINDOWSTART, "windowstart", RW, true);
  set(sr::MMID, "mmid", WO);
  set(sr::IBREAKENABLE, "ibreakenable");
  set(sr::ATOMCTL, "atomctl", RW, true);
  set(sr::DDR, "ddr");
  set(sr::IBREAKA0, "ibreaka0");
  set(sr::IBREAKA0 + 1, "ibreaka1", RW, true);
  set(sr::DBREAKA0, "dbreaka0");
  set(sr::DBREAKA0 + 1, "dbreaka1", RW, true);
  set(sr::DBREAKC0, "dbreakc0");
  set(sr::DBREAKC0 + 1, "dbreakc1", RW, true);
  // The configuration IDs print by number, as the lx106 disassembler shows them. CONFIGID0
  // accepts writes (ignored here) but no XSR.
  set(sr::CONFIGID0, "176", RW);
  // EPCn, EPSn and EXCSAVEn sit at consecutive numbers from their first level; EPS starts at level
  // 2. counted_register_present later trims them to the configured levels.
  static const char* const kEpc[] = {"epc1", "epc2", "epc3", "epc4", "epc5", "epc6", "epc7"};
  static const char* const kEps[] = {"eps2", "eps3", "eps4", "eps5", "eps6", "eps7"};
  static const char* const kSave[] = {"excsave1", "excsave2", "excsave3", "excsave4", "excsave5", "excsave6", "excsave7"};
  for (unsigned i = 0; i < 7; ++i) set(sr::EPC1 + i, kEpc[i]);
  for (unsigned i = 0; i < 6; ++i) set(sr::EPS2 + i, kEps[i]);
  for (unsigned i = 0; i < 7; ++i) set(sr::EXCSAVE1 + i, kSave[i]);
  set(sr::DEPC, "depc");
  set(sr::CONFIGID1, "208", RO);
  set(sr::CPENABLE, "cpenable", RW, true);
  set(sr::INTERRUPT, "interrupt");  // reads INTERRUPT, writes INTSET
  set(sr::INTCLEAR, "intclear", WO);
  set(sr::INTENABLE, "intenable");
  set(sr::PS, "ps");
  set(sr::VECBASE, "vecbase");
  set(sr::EXCCAUSE, "exccause");
  set(sr::DEBUGCAUSE, "debugcause");
  set(sr::CCOUNT, "ccount");
  set(sr::PRID, "prid", RO);
  set(sr::ICOUNT, "icount");
  set(sr::ICOUNTLEVEL, "icountlevel");
  set(sr::EXCVADDR, "excvaddr");
  set(sr::CCOMPARE0, "ccompare0");
  set(sr::CCOMPARE0 + 1, "ccompare1");
  set(sr::CCOMPARE0 + 2, "ccompare2");
  // The four MISC registers exist only with the LX6 options.
  static const char* const kMisc[] = {"misc0", "misc1", "misc2", "misc3"};
  for (unsigned i = 0; i < 4; ++i) set(sr::MISC0 + i, kMisc[i], RW, true);
  return t;
}

// A function-local static, so the table is built on the first call and reused afterwards.
const std::array<SrInfo, 256>& table() {
  static const std::array<SrInfo, 256> t = build_table();
  return t;
}

// Per-level and per-timer registers exist only up to the configured count. For example, with
// nmi_level 3 EPC1 to EPC3 and EPS2 to EPS3 are present but EPC4 is not (4 > 3), and with
// ccompare_count 2 only CCOMPARE0 and CCOMPARE1 are present.
bool counted_register_present(const CoreConfig& c, unsigned n) {
  if (n >= sr::EPC1 && n < sr::EPC1 + 7) return n - sr::EPC1 + 1 <= c.nmi_level;
  if (n >= sr::EPS2 && n < sr::EPS2 + 6) return n - sr::EPS2 + 2 <= c.nmi_level;
  if (n >= sr::EXCSAVE1 && n < sr::EXCSAVE1 + 7) return n - sr::EXCSAVE1 + 1 <= c.nmi_level;
  if (n >= sr::CCOMPARE0 && n < sr::CCOMPARE0 + 3) return n - sr::CCOMPARE0 < c.ccompare_count;
  return true;
}

}  // namespace

bool sr_accessible(const CoreConfig& config, unsigned number, SrAccess access) {
  // Numbers outside the table are rejected before indexing.
  if (number >= 256) return false;
  const SrInfo& info = table()[number];
  if (info.name == nullptr) return false;
  // A core-specific register is visible only when the configuration enables that core's feature.
  if (info.esp32_only && !config.lx6_options) return false;
  if (info.lx106_only && !config.litbase) return false;
  if (!counted_register_present(config, number)) return false;
  switch (access) {
    case SrAccess::read: return info.kind != WO;
    case SrAccess::write: return info.kind != RO;
    // INTERRUPT reads pending interrupts but writes INTSET under the same number, so an exchange
    // would mix two registers.
    case SrAccess::exchange: return info.kind == RW && number != sr::INTERRUPT && number != sr::CONFIGID0;
  }
  // Reached only by an SrAccess value outside the three enumerators.
  return false;
}

const char* sr_name(const CoreConfig& config, unsigned number, SrAccess access) {
  if (!sr_accessible(config, number, access)) return nullptr;
  // INTSET shares number 226 with INTERRUPT, so the name depends on the direction.
  if (number == sr::INTERRUPT && access == SrAccess::write) return "intset";
  return table()[number].name;
}

// Returns false without touching value when the register is absent or write-only. Ranged registers
// come first, indexed by level: EPC1 reads _epc[1], EPS2 reads _eps[2], CCOMPARE0 reads
// _ccompare[0].
bool Core::read_sr(unsigned number, std::uint32_t& value) const {
  if (!sr_accessible(_config, number, SrAccess::read)) return false;
  if (number >= sr::EPC1 && number < sr::EPC1 + 7) {
    value = _epc[number - sr::EPC1 + 1];
    return true;
  }
  if (number >= sr::EPS2 && number < sr::EPS2 + 6) {
    value = _eps[number - sr::EPS2 + 2];
    return true;
  }
  if (number >= sr::EXCSAVE1 && number < sr::EXCSAVE1 + 7) {
    value = _excsave[number - sr::EXCSAVE1 + 1];
    return true;
  }
  if (number >= sr::CCOMPARE0 && number < sr::CCOMPARE0 + 3) {
    value = _ccompare[number - sr::CCOMPARE0];
    return true;
  }
  if (number >= sr::MISC0 && number < sr::MISC0 + 4) {
    value = _misc[number - sr::MISC0];
    return true;
  }
  switch (number) {
    case sr::LBEG: value = _lbeg; return true;
    case sr::LEND: value = _lend; return true;
    case sr::LCOUNT: value = _lcount; return true;
    case sr::SAR: value = _sar; return true;
    case sr::LITBASE: value = _litbase; return true;
    case sr::SCOMPARE1: value = _scompare1; return true;
    case sr::WINDOWBASE: value = _windowbase; return true;
    case sr::WINDOWSTART: value = _windowstart; return true;
    case sr::IBREAKENABLE: value = _ibreakenable; return true;
    case sr::ATOMCTL: value = _atomctl; return true;
    case sr::DDR: value = _ddr; return true;
    // Index 1 is reachable only on cores where sr_accessible admits IBREAKA1, DBREAKA1 and
    // DBREAKC1.
    case sr::IBREAKA0: case sr::IBREAKA0 + 1: value = _ibreaka[number - sr::IBREAKA0]; return true;
    case sr::DBREAKA0: case sr::DBREAKA0 + 1: value = _dbreaka[number - sr::DBREAKA0]; return true;
    case sr::DBREAKC0: case sr::DBREAKC0 + 1: value = _dbreakc[number - sr::DBREAKC0]; return true;
    case sr::CONFIGID0: value = _config.configid0; return true;
    case sr::DEPC: value = _depc; return true;
    case sr::CONFIGID1: value = _config.configid1; return true;
    case sr::CPENABLE: value = _cpenable; return true;
    case sr::INTERRUPT: value = _interrupt; return true;
    case sr::INTENABLE: value = _intenable; return true;
    case sr::PS: value = _ps; return true;
    case sr::VECBASE: value = _vecbase; return true;
    case sr::EXCCAUSE: value = _exccause; return true;
    case sr::DEBUGCAUSE: value = _debugcause; return true;
    // CCOUNT is computed from the cycle count and its offset, not stored.
    case sr::CCOUNT: value = ccount(); return true;
    case sr::PRID: value = _config.prid; return true;
    case sr::ICOUNT: value = _icount; return true;
    case sr::ICOUNTLEVEL: value = _icountlevel; return true;
    case sr::EXCVADDR: value = _excvaddr; return true;
    default: return false;
  }
}

// Same order as read_sr. Each case keeps only the bits its field holds, so a read after a write
// can differ from the value written.
bool Core::write_sr(unsigned number, std::uint32_t value) {
  if (!sr_accessible(_config, number, SrAccess::write)) return false;
  if (number >= sr::EPC1 && number < sr::EPC1 + 7) {
    _epc[number - sr::EPC1 + 1] = value;
    return true;
  }
  if (number >= sr::EPS2 && number < sr::EPS2 + 6) {
    // EPSn keeps the same bits that a WSR PS keeps.
    _eps[number - sr::EPS2 + 2] = value & ps::WRITABLE;
    return true;
  }
  if (number >= sr::EXCSAVE1 && number < sr::EXCSAVE1 + 7) {
    _excsave[number - sr::EXCSAVE1 + 1] = value;
    return true;
  }
  if (number >= sr::CCOMPARE0 && number < sr::CCOMPARE0 + 3) {
    const unsigned i = number - sr::CCOMPARE0;
    _ccompare[i] = value;
    // Writing the compare value is what acknowledges the timer interrupt.
    _interrupt &= ~(1u << _config.timer_interrupt[i]);
    // The match cycle depends on the new compare value, so the timer schedule must be rebuilt.
    reschedule_timers();
    return true;
  }
  if (number >= sr::MISC0 && number < sr::MISC0 + 4) {
    _misc[number - sr::MISC0] = value;
    return true;
  }
  // Interrupt lines owned by a configured timer. For example, ccompare_count 1 with
  // timer_interrupt[0] = 6 gives 0x40; INTSET and INTCLEAR cannot change these lines.
  std::uint32_t timer_bits = 0;
  for (unsigned i = 0; i < _config.ccompare_count; ++i) timer_bits |= 1u << _config.timer_interrupt[i];
  switch (number) {
    case sr::LBEG: _lbeg = value; return true;
    case sr::LEND: _lend = value; return true;
    case sr::LCOUNT: _lcount = value; return true;
    // SAR holds a shift amount from 0 to 63.
    case sr::SAR: _sar = value & 0x3F; return true;
    // Keeps bits 31 to 12 and bit 0.
    case sr::LITBASE: _litbase = value & 0xFFFFF001u; return true;
    case sr::SCOMPARE1: _scompare1 = value; return true;
    case sr::WINDOWBASE:
      _windowbase = value & 0xF;
      // window_changed follows every change to WINDOWBASE or WINDOWSTART.
      window_changed();
      return true;
    case sr::WINDOWSTART:
      _windowstart = value & 0xFFFF;
      window_changed();
      return true;
    case sr::MMID: _mmid = value; return true;
    case sr::IBREAKENABLE: _ibreakenable = value; return true;
    case sr::ATOMCTL: _atomctl = value; return true;
    case sr::DDR: _ddr = value; return true;
    case sr::IBREAKA0: case sr::IBREAKA0 + 1: _ibreaka[number - sr::IBREAKA0] = value; return true;
    case sr::DBREAKA0: case sr::DBREAKA0 + 1: _dbreaka[number - sr::DBREAKA0] = value; return true;
    case sr::DBREAKC0: case sr::DBREAKC0 + 1: _dbreakc[number - sr::DBREAKC0] = value; return true;
    case sr::DEPC: _depc = value; return true;
    case sr::CPENABLE: _cpenable = value & 0xFF; return true;
    case sr::INTSET:
      // Software (and other non-timer) bits; timer bits follow CCOMPARE only.
      _interrupt |= value & ~timer_bits & valid_interrupt_bits();
      request_event();
      return true;
    case sr::INTCLEAR:
      // Only non-timer lines are cleared; clearing a line that does not exist changes nothing.
      _interrupt &= ~(value & ~timer_bits);
      request_event();
      return true;
    case sr::INTENABLE:
      _intenable = value & valid_interrupt_bits();
      request_event();
      return true;
    // PS goes through set_ps rather than a direct assignment to _ps.
    case sr::PS: set_ps(value & ps::WRITABLE); return true;
    case sr::VECBASE: _vecbase = value; return true;
    case sr::EXCCAUSE: _exccause = value & 0x3F; return true;
    case sr::DEBUGCAUSE: _debugcause = value; return true;
    // Accepted and discarded, so a read keeps returning the configured value.
    case sr::CONFIGID0: return true;
    case sr::CCOUNT:
      // Stores the offset that makes ccount() return value at this cycle. For example, at cycle
      // 1000, writing 0 gives an offset of 0xFFFFFC18, and CCOUNT then counts up from 0. The
      // timers are rescheduled because their match cycles are derived from CCOUNT.
      _ccount_adjust = value - static_cast<std::uint32_t>(_cycles);
      reschedule_timers();
      return true;
    case sr::ICOUNT: _icount = value; return true;
    case sr::ICOUNTLEVEL: _icountlevel = value & 0xF; return true;
    case sr::EXCVADDR: _excvaddr = value; return true;
    default: return false;
  }
}

std::uint32_t Core::valid_interrupt_bits() const {
  std::uint32_t bits = 0;
  for (unsigned i = 0; i < 32; ++i) {
    if (_config.interrupt_level[i] != 0) bits |= 1u << i;
  }
  return bits;
}

}  // namespace tovask::xtensa
