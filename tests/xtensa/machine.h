#pragma once
// A bare machine for core tests: code RAM, data RAM, a word-only region and a read-only
// region, a bus that records what reaches it, and encoders for the instructions the tests
// place as raw bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <vector>

#include "sim/xtensa/core.h"

namespace tovask::xtensa::test {

class RecordingBus : public Bus {
 public:
  bool load(std::uint32_t addr, unsigned size, std::uint32_t& value, std::uint32_t& cause) override {
    loads.push_back(addr);
    if (addr >= kFaultFrom) {
      cause = CAUSE_LOAD_PROHIBITED;
      return false;
    }
    value = size == 4 ? 0x11223344u : size == 2 ? 0x3344u : 0x44u;
    return true;
  }
  bool store(std::uint32_t addr, unsigned size, std::uint32_t value, std::uint32_t& cause) override {
    stores[addr] = {size, value};
    if (addr >= kFaultFrom) {
      cause = CAUSE_STORE_PROHIBITED;
      return false;
    }
    return true;
  }
  static constexpr std::uint32_t kFaultFrom = 0x70000000;
  std::vector<std::uint32_t> loads;
  std::map<std::uint32_t, std::pair<unsigned, std::uint32_t>> stores;
};

// Memory map of the test machine.
inline constexpr std::uint32_t kVectors = 0x40000000;  // mapped only by tests that want vectors
inline constexpr std::uint32_t kCode = 0x40100000;     // executable, word-only, writable
inline constexpr std::uint32_t kData = 0x3FFE0000;     // data RAM
inline constexpr std::uint32_t kRom = 0x3FF00000;      // readable, not writable
inline constexpr std::uint32_t kIrom = 0x40200000;     // executable, word-only, not writable

class Machine {
 public:
  explicit Machine(const CoreConfig& config = CoreConfig::lx106())
      : code(0x10000), data(0x10000), rom(0x1000), irom(0x1000), vectors(0x1000), core(config, bus) {
    core.map(Region{kCode, static_cast<std::uint32_t>(code.size()), code.data(), true, true, true});
    core.map(Region{kData, static_cast<std::uint32_t>(data.size()), data.data(), false, false, true});
    core.map(Region{kRom, static_cast<std::uint32_t>(rom.size()), rom.data(), false, false, false});
    core.map(Region{kIrom, static_cast<std::uint32_t>(irom.size()), irom.data(), true, true, false});
    for (std::size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<std::uint8_t>(i);
    core.reset();
    core.set_pc(kCode);
    // Exceptions allowed, interrupts and the window as the tests set them.
    core.write_sr(230, 0);
  }

  // Maps executable memory at VECBASE so exceptions run their vector code.
  void map_vectors() {
    core.map(Region{kVectors, static_cast<std::uint32_t>(vectors.size()), vectors.data(), true, false, true});
  }

  // Places instructions given as objdump prints them (MSB first); op0 tells 2 or 3 bytes.
  std::uint32_t put(std::uint32_t addr, std::initializer_list<std::uint32_t> words) {
    for (std::uint32_t w : words) {
      const unsigned length = ((w & 0xF) >= 8 && (w & 0xF) <= 13) ? 2 : 3;
      for (unsigned i = 0; i < length; ++i) byte_at(addr++) = static_cast<std::uint8_t>(w >> (8 * i));
    }
    core.invalidate(kCode, static_cast<std::uint32_t>(code.size()));
    core.invalidate(kVectors, static_cast<std::uint32_t>(vectors.size()));
    return addr;
  }

  void put_word(std::uint32_t addr, std::uint32_t value) {
    for (unsigned i = 0; i < 4; ++i) byte_at(addr + i) = static_cast<std::uint8_t>(value >> (8 * i));
  }
  std::uint32_t word(std::uint32_t addr) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(byte_at(addr + i)) << (8 * i);
    return v;
  }

  std::uint8_t& byte_at(std::uint32_t addr) {
    if (addr - kCode < code.size()) return code[addr - kCode];
    if (addr - kData < data.size()) return data[addr - kData];
    if (addr - kVectors < vectors.size()) return vectors[addr - kVectors];
    if (addr - kIrom < irom.size()) return irom[addr - kIrom];
    if (addr - kRom < rom.size()) return rom[addr - kRom];
    ADD_FAILURE() << "test machine has no memory at " << std::hex << addr;
    static std::uint8_t dummy;
    return dummy;
  }

  // Runs code placed at kCode that ends in ILL (no vectors mapped: the core stops there).
  // Returns the address of the ILL.
  std::uint32_t run_to_ill(std::uint64_t budget = 100000) {
    const Stop stop = core.run(budget);
    EXPECT_EQ(stop, Stop::exception) << core.register_dump();
    EXPECT_EQ(core.exception_cause(), CAUSE_ILLEGAL) << cause_name(core.exception_cause());
    return core.exception_pc();
  }

  RecordingBus bus;
  std::vector<std::uint8_t> code, data, rom, irom, vectors;
  Core core;
};

// Instruction encoders (the word as objdump prints it).
namespace enc {
inline std::uint32_t rrr(unsigned op2, unsigned op1, unsigned r, unsigned s, unsigned t, unsigned op0 = 0) {
  return (op2 << 20) | (op1 << 16) | (r << 12) | (s << 8) | (t << 4) | op0;
}
inline std::uint32_t rri8(unsigned op0, unsigned r, unsigned s, unsigned t, unsigned imm8) {
  return ((imm8 & 0xFF) << 16) | (r << 12) | (s << 8) | (t << 4) | op0;
}
inline std::uint32_t movi(unsigned t, int v) {
  const auto u = static_cast<unsigned>(v) & 0xFFF;
  return rri8(2, 0xA, u >> 8, t, u & 0xFF);
}
inline std::uint32_t l32i(unsigned t, unsigned s, unsigned off) { return rri8(2, 2, s, t, off / 4); }
inline std::uint32_t s32i(unsigned t, unsigned s, unsigned off) { return rri8(2, 6, s, t, off / 4); }
inline std::uint32_t l8ui(unsigned t, unsigned s, unsigned off) { return rri8(2, 0, s, t, off); }
inline std::uint32_t s8i(unsigned t, unsigned s, unsigned off) { return rri8(2, 4, s, t, off); }
inline std::uint32_t addi(unsigned t, unsigned s, int v) { return rri8(2, 0xC, s, t, static_cast<unsigned>(v) & 0xFF); }
inline std::uint32_t add(unsigned r, unsigned s, unsigned t) { return rrr(8, 0, r, s, t); }
inline std::uint32_t wsr(unsigned sr, unsigned t) { return rrr(1, 3, sr >> 4, sr & 15, t); }
inline std::uint32_t rsr(unsigned sr, unsigned t) { return rrr(0, 3, sr >> 4, sr & 15, t); }
inline std::uint32_t call_n(unsigned n, std::uint32_t pc, std::uint32_t target) {
  const std::uint32_t offset = ((target - ((pc & ~3u) + 4)) >> 2) & 0x3FFFF;
  return (offset << 6) | (n << 4) | 5;
}
inline std::uint32_t j(std::uint32_t pc, std::uint32_t target) {
  return (((target - pc - 4) & 0x3FFFF) << 6) | 6;
}
inline constexpr std::uint32_t kIll = 0x000000;
inline constexpr std::uint32_t kNop = 0x0020f0;
inline constexpr std::uint32_t kRetN = 0xf00d;
inline constexpr std::uint32_t kRetwN = 0xf01d;
inline constexpr std::uint32_t kRfe = 0x003000;
inline std::uint32_t entry(unsigned s, unsigned frame) { return ((frame / 8) << 12) | (s << 8) | 0x36; }
inline std::uint32_t callx(unsigned n, unsigned s) { return rrr(0, 0, 0, s, 0xC + n); }
}  // namespace enc

}  // namespace tovask::xtensa::test
