#pragma once
// The machine-mode control and status registers the core has: their numbers and names (for
// the disassembler), and how CSR instructions combine the old value with their operand.

#include <cstdint>

namespace tovask::riscv {

namespace csr {
inline constexpr unsigned MSTATUS = 0x300, MISA = 0x301, MIE = 0x304, MTVEC = 0x305;
inline constexpr unsigned MSCRATCH = 0x340, MEPC = 0x341, MCAUSE = 0x342, MTVAL = 0x343, MIP = 0x344;
inline constexpr unsigned MCYCLE = 0xB00, MINSTRET = 0xB02, MCYCLEH = 0xB80, MINSTRETH = 0xB82;
inline constexpr unsigned CYCLE = 0xC00, INSTRET = 0xC02, CYCLEH = 0xC80, INSTRETH = 0xC82;
inline constexpr unsigned MVENDORID = 0xF11, MARCHID = 0xF12, MIMPID = 0xF13, MHARTID = 0xF14;
}  // namespace csr

// mstatus fields a machine-mode-only hart has: MIE, MPIE, and MPP fixed at M.
namespace mstatus {
inline constexpr std::uint32_t MIE = 1u << 3, MPIE = 1u << 7, MPP_MACHINE = 3u << 11;
}  // namespace mstatus

enum class CsrWrite : std::uint8_t { replace, set, clear };

// CSRs numbered 0xC00.. and 0xF00.. (top two bits 11) cannot be written.
inline bool csr_read_only(unsigned number) { return (number >> 10) == 3; }

// "mstatus", "cycle", ...; nullptr for a CSR the core does not have.
const char* csr_name(unsigned number);

}  // namespace tovask::riscv
