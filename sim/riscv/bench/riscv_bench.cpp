// Emulation speed: a checksum loop over a data-RAM buffer (loads, adds, shifts, a call and
// return per word, a counted branch; compressed and 32-bit instructions mixed as compiled
// code has them) built from raw instruction words, run for about two seconds. Prints million
// emulated instructions per second.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "sim/riscv/core.h"

namespace {

using namespace tovask::riscv;

class NoBus : public Bus {
 public:
  bool load(std::uint32_t, unsigned, std::uint32_t&, std::uint32_t&) override { return false; }
  bool store(std::uint32_t, unsigned, std::uint32_t, std::uint32_t&) override { return false; }
};

constexpr std::uint32_t kCode = 0x40380000, kData = 0x3FC80000;
constexpr std::uint32_t kWords = 1024;
enum : std::uint32_t { ZERO = 0, RA = 1, T0 = 5, T1 = 6, A0 = 10, A1 = 11, A2 = 12, A6 = 16, A7 = 17 };

std::uint32_t i_type(std::int32_t imm, std::uint32_t rs1, std::uint32_t f3, std::uint32_t rd, std::uint32_t opcode) {
  return ((static_cast<std::uint32_t>(imm) & 0xFFF) << 20) | (rs1 << 15) | (f3 << 12) | (rd << 7) | opcode;
}
std::uint32_t r_type(std::uint32_t f7, std::uint32_t rs2, std::uint32_t rs1, std::uint32_t f3, std::uint32_t rd) {
  return (f7 << 25) | (rs2 << 20) | (rs1 << 15) | (f3 << 12) | (rd << 7) | 0x33;
}
std::uint32_t bne(std::uint32_t rs1, std::uint32_t rs2, std::int32_t offset) {
  const auto o = static_cast<std::uint32_t>(offset);
  return (((o >> 12) & 1) << 31) | (((o >> 5) & 0x3F) << 25) | (rs2 << 20) | (rs1 << 15) | (1u << 12) |
         (((o >> 1) & 0xF) << 8) | (((o >> 11) & 1) << 7) | 0x63;
}
std::uint32_t jal(std::uint32_t rd, std::int32_t offset) {
  const auto o = static_cast<std::uint32_t>(offset);
  return (((o >> 20) & 1) << 31) | (((o >> 1) & 0x3FF) << 21) | (((o >> 11) & 1) << 20) | (((o >> 12) & 0xFF) << 12) |
         (rd << 7) | 0x6F;
}
std::uint32_t c_j(std::int32_t offset) {
  const auto o = static_cast<std::uint32_t>(offset);
  return 0xA001 | (((o >> 11) & 1) << 12) | (((o >> 4) & 1) << 11) | (((o >> 8) & 3) << 9) | (((o >> 10) & 1) << 8) |
         (((o >> 6) & 1) << 7) | (((o >> 7) & 1) << 6) | (((o >> 1) & 7) << 3) | (((o >> 5) & 1) << 2);
}
std::uint32_t c_mv(std::uint32_t rd, std::uint32_t rs2) { return 0x8002 | (rd << 7) | (rs2 << 2); }
std::uint32_t c_add(std::uint32_t rd, std::uint32_t rs2) { return 0x9002 | (rd << 7) | (rs2 << 2); }
std::uint32_t c_addi(std::uint32_t rd, std::int32_t imm) {
  const auto u = static_cast<std::uint32_t>(imm);
  return 0x0001 | (((u >> 5) & 1) << 12) | (rd << 7) | ((u & 31) << 2);
}
constexpr std::uint32_t kRet = 0x8082;  // c.jr ra

void put(std::vector<std::uint8_t>& code, std::uint32_t offset, std::uint32_t word) {
  const unsigned length = (word & 3) == 3 ? 4 : 2;
  for (unsigned i = 0; i < length; ++i) code[offset + i] = static_cast<std::uint8_t>(word >> (8 * i));
}

// start:  c.mv a6, a0 ; c.mv a7, a1
// loop:   lw t0, 0(a6) ; jal ra, mix ; c.addi a6, 4 ; c.addi a7, -1 ; bne a7, zero, loop
//         c.j start
// mix:    slli t1, a2, 5 ; c.add a2, t1 ; xor a2, a2, t0 ; srli t1, a2, 16 ; andi t1, t1, 255
//         c.add a2, t1 ; c.jr ra
void build(std::vector<std::uint8_t>& code) {
  put(code, 0x00, c_mv(A6, A0));
  put(code, 0x02, c_mv(A7, A1));
  put(code, 0x04, i_type(0, A6, 2, T0, 0x03));
  put(code, 0x08, jal(RA, 0x20 - 0x08));
  put(code, 0x0C, c_addi(A6, 4));
  put(code, 0x0E, c_addi(A7, -1));
  put(code, 0x10, bne(A7, ZERO, 0x04 - 0x10));
  put(code, 0x14, c_j(0x00 - 0x14));
  put(code, 0x20, i_type(5, A2, 1, T1, 0x13));
  put(code, 0x24, c_add(A2, T1));
  put(code, 0x26, r_type(0, T0, A2, 4, A2));
  put(code, 0x2A, i_type(16, A2, 5, T1, 0x13));
  put(code, 0x2E, i_type(255, T1, 7, T1, 0x13));
  put(code, 0x32, c_add(A2, T1));
  put(code, 0x34, kRet);
}

}  // namespace

int main() {
  NoBus bus;
  std::vector<std::uint8_t> code(0x8000), data(0x8000);
  for (std::uint32_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  build(code);
  const CoreConfig config = CoreConfig::esp32c3();
  Core core(config, bus);
  core.map(Region{kCode, static_cast<std::uint32_t>(code.size()), code.data(), true, true});
  core.map(Region{kData, static_cast<std::uint32_t>(data.size()), data.data(), false, true});
  core.set_pc(kCode);
  core.set_x(A0, kData);
  core.set_x(A1, kWords);
  const auto start = std::chrono::steady_clock::now();
  double seconds = 0;
  Stop stop = Stop::budget;
  while (seconds < 2.0 && stop == Stop::budget) {
    stop = core.run(20'000'000);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (stop != Stop::budget) {
    std::printf("%-8s stopped unexpectedly:\n%s", config.name, core.crash_report().c_str());
    return 1;
  }
  std::printf("%-8s %8.1f million instructions/s  (%llu instructions, %.2f s, checksum %08x)\n", config.name,
              static_cast<double>(core.instructions()) / seconds / 1e6,
              static_cast<unsigned long long>(core.instructions()), seconds, core.x(A2));
  return 0;
}
