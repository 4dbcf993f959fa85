#pragma once
// An ESP32-C3 emulated chip in process, for tests of the machine a RISC-V program runs on:
// the C3's profile, a flash, and a host that records what the chip sends and reports. Plus a
// small RV32I assembler for the test programs.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "sim/chip_bus.h"
#include "sim/chip_profile.h"
#include "sim/emulated_chip.h"
#include "sim/flash_chip.h"

namespace tovask::sim::c3 {

constexpr std::uint32_t DRAM = 0x3FC80000, IRAM = 0x40380000;

// Registers by ABI name, and the instructions the test programs use.
enum : unsigned { ZERO = 0, RA = 1, SP = 2, T0 = 5, T1 = 6, A0 = 10, A1, A2, A3, A4, A5, T5 = 30, T6 = 31 };
constexpr std::uint32_t i_type(std::uint32_t op, unsigned f3, unsigned rd, unsigned rs1, std::int32_t imm) {
  return (static_cast<std::uint32_t>(imm) & 0xFFF) << 20 | rs1 << 15 | f3 << 12 | rd << 7 | op;
}
constexpr std::uint32_t lui(unsigned rd, std::uint32_t upper) { return upper << 12 | rd << 7 | 0x37; }
constexpr std::uint32_t addi(unsigned rd, unsigned rs1, std::int32_t imm) { return i_type(0x13, 0, rd, rs1, imm); }
constexpr std::uint32_t lw(unsigned rd, unsigned rs1, std::int32_t imm) { return i_type(0x03, 2, rd, rs1, imm); }
constexpr std::uint32_t jalr(unsigned rd, unsigned rs1, std::int32_t imm) { return i_type(0x67, 0, rd, rs1, imm); }
constexpr std::uint32_t or_(unsigned rd, unsigned rs1, unsigned rs2) { return rs2 << 20 | rs1 << 15 | 6u << 12 | rd << 7 | 0x33; }
constexpr std::uint32_t sw(unsigned rs2, unsigned rs1, std::int32_t imm) {
  const auto u = static_cast<std::uint32_t>(imm);
  return (u >> 5 & 0x7F) << 25 | rs2 << 20 | rs1 << 15 | 2u << 12 | (u & 0x1F) << 7 | 0x23;
}
constexpr std::uint32_t jal(unsigned rd, std::int32_t offset) {
  const auto u = static_cast<std::uint32_t>(offset);
  return (u >> 20 & 1) << 31 | (u >> 1 & 0x3FF) << 21 | (u >> 11 & 1) << 20 | (u >> 12 & 0xFF) << 12 | rd << 7 | 0x6F;
}
constexpr std::uint32_t NOP = 0x00000013;

// The code as bytes, followed by a loop that only polls the UART's status (the program then
// waits for the host, and the chip goes idle).
inline Bytes program(const std::vector<std::uint32_t>& code) {
  std::vector<std::uint32_t> all = code;
  for (std::uint32_t word : {lui(T6, 0x60000), lw(T5, T6, 0x1C), jal(ZERO, -4)}) all.push_back(word);
  Bytes out;
  for (std::uint32_t word : all) {
    const Bytes w = pack_u32le({word});
    out.insert(out.end(), w.begin(), w.end());
  }
  return out;
}

class RecordingHost : public EmulatedChip::Host {
 public:
  void chip_output(ByteView bytes) override { output.insert(output.end(), bytes.begin(), bytes.end()); }
  void chip_rate(std::uint32_t baud) override { rates.push_back(baud); }
  void chip_fault(std::string_view what, std::uint64_t) override { faults.emplace_back(what); }
  void chip_unmodelled(std::uint32_t) override {}
  void chip_crash(const CrashReport& report) override {
    crash = report;
    crashes++;
    text_at_crash = text();
  }
  void chip_software_reset() override { reset = true; }

  std::string text() const { return std::string(output.begin(), output.end()); }
  bool crashed() const { return crashes > 0; }

  Bytes output;
  std::vector<std::uint32_t> rates;
  std::vector<std::string> faults;
  CrashReport crash;
  int crashes = 0;
  std::string text_at_crash;
  bool reset = false;
};

struct C3Rig {
  FlashChip flash{4u << 20, 0x1640EF, nullptr};
  ChipBus bus{esp32c3_profile(), esp32c3_profile().default_fuses, flash};
  RecordingHost host;
  EmulatedChip chip{esp32c3_profile(), bus, flash, 40, host};

  // Writes the bytes as a RAM download does and starts the program at the instruction-bus
  // address of `at`, the line at `baud`.
  void load(std::uint32_t at, const Bytes& bytes, std::uint32_t baud = 115200) {
    bus.write_bytes(at, bytes);
    chip.start(bus.ram().data_address(at) + (IRAM - DRAM), baud);
  }
  // Runs until the program waits for the host or stops (at most `polls` slices).
  void run(int polls = 100) {
    for (int i = 0; i < polls && chip.poll(); ++i) {
    }
  }
};

}  // namespace tovask::sim::c3
