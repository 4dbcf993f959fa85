#pragma once
// Runs an ELF on QEMU's Xtensa "sim" machine as the reference: load it with the generic
// loader, let it run until the PC sits at the program's stop symbol, then read memory and
// registers through the monitor. Bounded: QEMU is killed after the time limit.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovask::xtensa_test {

struct QemuRequest {
  std::string qemu;          // path of qemu-system-xtensa
  std::string cpu;           // "lx106", "de212"
  std::string elf;
  std::uint32_t stop_pc = 0; // the program's `done`
  std::uint32_t read_address = 0;
  unsigned read_words = 0;
  std::chrono::milliseconds timeout{8000};
};

struct QemuResult {
  bool reached = false;      // the PC reached stop_pc
  std::string error;         // why not, with QEMU's last output
  std::uint32_t pc = 0;
  std::array<std::uint32_t, 16> a{};   // logical a0..a15
  std::uint32_t sar = 0;
  std::vector<std::uint32_t> memory;   // read_words words from read_address
};

// The qemu-system-xtensa to use: TOVASK_QEMU_XTENSA from the environment, else PATH.
std::optional<std::string> find_qemu();

QemuResult run_in_qemu(const QemuRequest& request);

// Parsers for the monitor's text (exposed for tests of the parsing itself).
std::optional<std::uint32_t> monitor_register(const std::string& info_registers, const std::string& name);
std::vector<std::uint32_t> monitor_words(const std::string& xp_output);

}  // namespace tovask::xtensa_test
