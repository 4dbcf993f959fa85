// Emulation speed of a program on the emulated ESP32-C3 as the board runs it (the chip's
// slices, its bus, the SRAM mapped on both buses): a busy loop that loads a word, calls a
// routine that mixes it into a sum, stores the sum and an iteration count into data RAM,
// for about two seconds, unpaced. Prints million emulated instructions per second; compare
// with the bare core's figure from riscv_bench.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "sim/chip_bus.h"
#include "sim/chip_profile.h"
#include "sim/emulated_chip.h"
#include "sim/flash_chip.h"

namespace {

using namespace tovask;
using namespace tovask::sim;

constexpr std::uint32_t IRAM = 0x40380000, DRAM = 0x3FC80000, DATA = DRAM + 0x10000;
enum : std::uint32_t { ZERO = 0, RA = 1, T0 = 5, T1 = 6, S0 = 8, A2 = 12, A7 = 17 };

std::uint32_t i_type(std::uint32_t op, std::uint32_t f3, std::uint32_t rd, std::uint32_t rs1, std::int32_t imm) {
  return (static_cast<std::uint32_t>(imm) & 0xFFF) << 20 | rs1 << 15 | f3 << 12 | rd << 7 | op;
}
std::uint32_t s_type(std::uint32_t rs2, std::uint32_t rs1, std::int32_t imm) {
  const auto u = static_cast<std::uint32_t>(imm);
  return (u >> 5 & 0x7F) << 25 | rs2 << 20 | rs1 << 15 | 2u << 12 | (u & 0x1F) << 7 | 0x23;
}
std::uint32_t r_type(std::uint32_t f3, std::uint32_t rd, std::uint32_t rs1, std::uint32_t rs2) {
  return rs2 << 20 | rs1 << 15 | f3 << 12 | rd << 7 | 0x33;
}
std::uint32_t jal(std::uint32_t rd, std::int32_t offset) {
  const auto u = static_cast<std::uint32_t>(offset);
  return (u >> 20 & 1) << 31 | (u >> 1 & 0x3FF) << 21 | (u >> 11 & 1) << 20 | (u >> 12 & 0xFF) << 12 | rd << 7 | 0x6F;
}

class QuietHost : public EmulatedChip::Host {
 public:
  void chip_output(ByteView) override {}
  void chip_rate(std::uint32_t) override {}
  void chip_fault(std::string_view what, std::uint64_t) override {
    std::fprintf(stderr, "fault: %.*s\n", static_cast<int>(what.size()), what.data());
  }
  void chip_unmodelled(std::uint32_t) override {}
  void chip_crash(const CrashReport& report) override { std::fprintf(stderr, "crash: %s\n", report.summary.c_str()); }
  void chip_software_reset() override {}
};

}  // namespace

int main() {
  const ChipProfile& profile = esp32c3_profile();
  FlashChip flash{1u << 20, 0x1640EF, nullptr};
  ChipBus bus{profile, profile.default_fuses, flash};
  QuietHost host;
  EmulatedChip chip{profile, bus, flash, 40, host};

  // start: lui s0, DATA ; loop: lw t0, 0(s0) ; jal ra, mix ; sw a2, 4(s0) ; addi a7, a7, 1 ;
  //        sw a7, 8(s0) ; j loop
  // mix:   slli t1, a2, 5 ; add a2, a2, t1 ; xor a2, a2, t0 ; jalr zero, ra
  // 10 instructions per iteration.
  const std::vector<std::uint32_t> code = {
      DATA | S0 << 7 | 0x37,           // 0x00
      i_type(0x03, 2, T0, S0, 0),      // 0x04 loop
      jal(RA, 0x20 - 0x08),            // 0x08
      s_type(A2, S0, 4),               // 0x0C
      i_type(0x13, 0, A7, A7, 1),      // 0x10
      s_type(A7, S0, 8),               // 0x14
      jal(ZERO, 0x04 - 0x18),          // 0x18
      0x00000013,                      // 0x1C
      i_type(0x13, 1, T1, A2, 5),      // 0x20 mix
      r_type(0, A2, A2, T1),           // 0x24
      r_type(4, A2, A2, T0),           // 0x28
      i_type(0x67, 0, ZERO, RA, 0),    // 0x2C
  };
  Bytes bytes;
  for (std::uint32_t word : code)
    for (unsigned i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(word >> (8 * i)));
  bus.write_bytes(IRAM, bytes);
  bus.write_word(DATA, 0x9E3779B9);
  bus.write_word(DATA + 8, 0);
  chip.start(IRAM, 115200);

  const auto begin = std::chrono::steady_clock::now();
  double seconds = 0;
  while (seconds < 2.0 && chip.poll()) seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  const double instructions = 10.0 * bus.read_word(DATA + 8);
  std::printf("esp32c3 chip  %.1f million instructions/s  (%.0f instructions, %.2f s, sum %08x)\n",
              instructions / seconds / 1e6, instructions, seconds, bus.read_word(DATA + 4));
  return 0;
}
