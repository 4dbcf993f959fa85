/*
 * Builds a bare test machine: three byte vectors mapped into a Core as code RAM, data RAM and ROM,
 * plus a RecordingBus handed to the core that logs the accesses reaching it. Tests place raw
 * instruction words with put, which writes 2 or 4 little-endian bytes and invalidates the code RAM
 * range. They then call run_to_ebreak, which expects the run to end in a breakpoint exception and
 * returns where it stopped. The enc namespace builds those words from register numbers and
 * immediates, so tests need no assembler.
 */
#pragma once
// A bare machine for core tests: code RAM, data RAM and a ROM, a bus that records what
// reaches it, and encoders for the instructions the tests place as raw words.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <vector>

#include "sim/riscv/core.h"

namespace tovask::riscv::test {

// Every load is logged, faulting or not, and answers a fixed pattern cut to the access size (4
// gives 0x11223344, 2 gives 0x3344, anything else 0x44), so a test can tell the width from the
// value.
class RecordingBus : public Bus {
 public:
  bool load(std::uint32_t addr, unsigned size, std::uint32_t& value, std::uint32_t&) override {
    loads.push_back(addr);
    if (addr >= kFaultFrom) return false;
    value = size == 4 ? 0x11223344u : size == 2 ? 0x3344u : 0x44u;
    return true;
  }
  // Each store is recorded by address even when it faults and false is returned; a later store to
  // the same address replaces the earlier entry.
  bool store(std::uint32_t addr, unsigned size, std::uint32_t value, std::uint32_t&) override {
    stores[addr] = {size, value};
    return addr < kFaultFrom;
  }
  // Peripherals answer below this address; above it the bus refuses (an access fault).
  static constexpr std::uint32_t kFaultFrom = 0x70000000;
  // In access order, with repeats kept.
  std::vector<std::uint32_t> loads;
  std::map<std::uint32_t, std::pair<unsigned, std::uint32_t>> stores;
};

// Memory map of the test machine.
inline constexpr std::uint32_t kCode = 0x40380000;  // executable RAM
inline constexpr std::uint32_t kData = 0x3FC80000;  // data RAM
inline constexpr std::uint32_t kRom = 0x40000000;   // executable, not writable
// Halfway into the 64 KiB code RAM, well away from code that tests place at kCode.
inline constexpr std::uint32_t kHandler = kCode + 0x8000;

class Machine {
 public:
  // Maps 64 KiB of code RAM (executable and writable), 64 KiB of data RAM (writable only) and 4
  // KiB of ROM (executable only); the two flags after the host pointer are executable, then
  // writable.
  explicit Machine(CoreConfig config = CoreConfig::esp32c3())
      : code(0x10000), data(0x10000), rom(0x1000), core(config, bus) {
    core.map(Region{kCode, static_cast<std::uint32_t>(code.size()), code.data(), true, true});
    core.map(Region{kData, static_cast<std::uint32_t>(data.size()), data.data(), false, true});
    core.map(Region{kRom, static_cast<std::uint32_t>(rom.size()), rom.data(), true, false});
    // Each ROM byte holds the low byte of its offset, so ROM reads give a known pattern: kRom +
    // 0x105 holds 0x05.
    for (std::size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<std::uint8_t>(i);
    core.set_pc(kCode);
  }

  // Places instructions; the low two bits of each tell 2 or 4 bytes. Returns the next address.
  std::uint32_t put(std::uint32_t addr, std::initializer_list<std::uint32_t> words) {
    for (std::uint32_t w : words) {
      // A 16-bit word writes only its low two bytes, so compressed and full words mix in one list:
      // {0x0505, kEbreak} fills six bytes.
      const unsigned length = (w & 3) == 3 ? 4 : 2;
      for (unsigned i = 0; i < length; ++i) byte_at(addr++) = static_cast<std::uint8_t>(w >> (8 * i));
    }
    // The whole code RAM is invalidated after every call so the core decodes what was just placed;
    // ROM and data RAM are not invalidated here.
    core.invalidate(kCode, static_cast<std::uint32_t>(code.size()));
    return addr;
  }
  // Unlike put, this invalidates nothing, so it suits data rather than code the core has already
  // run.
  void put_word(std::uint32_t addr, std::uint32_t value) {
    for (unsigned i = 0; i < 4; ++i) byte_at(addr + i) = static_cast<std::uint8_t>(value >> (8 * i));
  }
  std::uint32_t word(std::uint32_t addr) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(byte_at(addr + i)) << (8 * i);
    return v;
  }
  std::uint8_t& byte_at(std::uint32_t addr) {
    // The subtraction is unsigned, so an address below a base wraps to a huge value and one
    // comparison checks both ends of the range.
    if (addr - kCode < code.size()) return code[addr - kCode];
    if (addr - kData < data.size()) return data[addr - kData];
    if (addr - kRom < rom.size()) return rom[addr - kRom];
    // An unmapped address fails the test but still returns a byte, one static dummy shared by all
    // such calls, so the caller carries on.
    ADD_FAILURE() << "test machine has no memory at " << std::hex << addr;
    static std::uint8_t dummy;
    return dummy;
  }

  // Runs code at kCode that ends in an EBREAK with no handler installed; returns its address.
  std::uint32_t run_to_ebreak(std::uint64_t budget = 100000) {
    // budget goes to core.run unchanged; running out of it ends the run with a stop other than
    // exception and fails the first check.
    const Stop stop = core.run(budget);
    EXPECT_EQ(stop, Stop::exception) << core.register_dump();
    EXPECT_EQ(core.exception_cause(), CAUSE_BREAKPOINT) << core.crash_report();
    return core.exception_pc();
  }

  // bus is declared before the buffers and core, so both exist when core is built with a reference
  // to bus; keep this member order.
  RecordingBus bus;
  std::vector<std::uint8_t> code, data, rom;
  Core core;
};

// Instruction encoders.
namespace enc {
inline std::uint32_t u32(std::int32_t v) { return static_cast<std::uint32_t>(v); }
// The immediate keeps only its low 12 bits, so a negative value encodes as two's complement: -1
// gives 0xFFF.
inline std::uint32_t i_type(std::uint32_t opcode, std::uint32_t f3, unsigned rd, unsigned rs1, std::int32_t imm) {
  return ((u32(imm) & 0xFFF) << 20) | (rs1 << 15) | (f3 << 12) | (rd << 7) | opcode;
}
inline std::uint32_t r_type(std::uint32_t f7, std::uint32_t f3, unsigned rd, unsigned rs1, unsigned rs2) {
  return (f7 << 25) | (rs2 << 20) | (rs1 << 15) | (f3 << 12) | (rd << 7) | 0x33;
}
inline std::uint32_t s_type(std::uint32_t f3, unsigned rs2, unsigned rs1, std::int32_t imm) {
  // S-type splits the immediate: bits 11..5 go to bits 31..25 and bits 4..0 to bits 11..7.
  const std::uint32_t u = u32(imm);
  return (((u >> 5) & 0x7F) << 25) | (rs2 << 20) | (rs1 << 15) | (f3 << 12) | ((u & 31) << 7) | 0x23;
}
inline std::uint32_t addi(unsigned rd, unsigned rs1, std::int32_t imm) { return i_type(0x13, 0, rd, rs1, imm); }
// value is the constant itself, not the 20-bit field; its low 12 bits are dropped.
inline std::uint32_t lui(unsigned rd, std::uint32_t value) { return (value & 0xFFFFF000u) | (rd << 7) | 0x37; }
inline std::uint32_t lw(unsigned rd, unsigned rs1, std::int32_t imm) { return i_type(0x03, 2, rd, rs1, imm); }
inline std::uint32_t sw(unsigned rs2, unsigned rs1, std::int32_t imm) { return s_type(2, rs2, rs1, imm); }
inline std::uint32_t jalr(unsigned rd, unsigned rs1, std::int32_t imm) { return i_type(0x67, 0, rd, rs1, imm); }
inline std::uint32_t csr(std::uint32_t f3, unsigned rd, unsigned number, unsigned rs1) {
  return (number << 20) | (rs1 << 15) | (f3 << 12) | (rd << 7) | 0x73;
}
inline std::uint32_t csrrw(unsigned rd, unsigned number, unsigned rs1) { return csr(1, rd, number, rs1); }
inline std::uint32_t csrrs(unsigned rd, unsigned number, unsigned rs1) { return csr(2, rd, number, rs1); }
inline std::uint32_t csrrc(unsigned rd, unsigned number, unsigned rs1) { return csr(3, rd, number, rs1); }
// Loads a 32-bit constant: lui + addi.
inline std::pair<std::uint32_t, std::uint32_t> li(unsigned rd, std::uint32_t value) {
  // Adding 0x800 rounds high up when the low 12 bits are 0x800 or more, because addi sign-extends;
  // for 0x12345FFF, high is 0x12346000 and the addi adds -1.
  const std::uint32_t high = (value + 0x800) & 0xFFFFF000u;
  return {lui(rd, high), addi(rd, rd, static_cast<std::int32_t>(value - high))};
}
inline constexpr std::uint32_t kEbreak = 0x00100073;
inline constexpr std::uint32_t kEcall = 0x00000073;
inline constexpr std::uint32_t kMret = 0x30200073;
inline constexpr std::uint32_t kWfi = 0x10500073;
inline constexpr std::uint32_t kFenceI = 0x0000100F;
inline constexpr std::uint32_t kNop = 0x00000013;
}  // namespace enc

}  // namespace tovask::riscv::test
