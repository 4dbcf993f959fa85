#pragma once
// Special register numbers (RSR/WSR/XSR numbering), which of them each core has and how the
// core reads and writes them.

#include <cstdint>

namespace tovask::xtensa {

struct CoreConfig;

namespace sr {
enum : unsigned {
  LBEG = 0, LEND = 1, LCOUNT = 2, SAR = 3, LITBASE = 5, SCOMPARE1 = 12,
  WINDOWBASE = 72, WINDOWSTART = 73, MMID = 89, IBREAKENABLE = 96, ATOMCTL = 99, DDR = 104,
  IBREAKA0 = 128, DBREAKA0 = 144, DBREAKC0 = 160, CONFIGID0 = 176, EPC1 = 177, DEPC = 192,
  EPS2 = 194, CONFIGID1 = 208, EXCSAVE1 = 209, CPENABLE = 224, INTERRUPT = 226, INTSET = 226,
  INTCLEAR = 227, INTENABLE = 228, PS = 230, VECBASE = 231, EXCCAUSE = 232, DEBUGCAUSE = 233,
  CCOUNT = 234, PRID = 235, ICOUNT = 236, ICOUNTLEVEL = 237, EXCVADDR = 238, CCOMPARE0 = 240,
  MISC0 = 244,
};
}  // namespace sr

enum class SrAccess { read, write, exchange };

// Whether the core has special register `number` for that kind of access (e.g. INTERRUPT
// reads, INTSET writes, PRID is read-only, INTCLEAR write-only, neither swaps).
bool sr_accessible(const CoreConfig& config, unsigned number, SrAccess access);

// The register's name as the disassembler prints it after "rsr." / "wsr." / "xsr.", or
// nullptr when the core has no such register for that access.
const char* sr_name(const CoreConfig& config, unsigned number, SrAccess access);

}  // namespace tovask::xtensa
