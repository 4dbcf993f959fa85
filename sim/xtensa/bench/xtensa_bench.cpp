// Emulation speed: a checksum loop over a data-RAM buffer (loads, adds, shifts, a call0 and
// return per word, a counted branch) built from raw instruction words, run for about two
// seconds per core configuration. Prints million emulated instructions per second.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "sim/xtensa/core.h"

namespace {

using namespace tovask::xtensa;

class NoBus : public Bus {
 public:
  bool load(std::uint32_t, unsigned, std::uint32_t&, std::uint32_t& cause) override {
    cause = CAUSE_LOAD_STORE_ERROR;
    return false;
  }
  bool store(std::uint32_t, unsigned, std::uint32_t, std::uint32_t& cause) override {
    cause = CAUSE_LOAD_STORE_ERROR;
    return false;
  }
};

constexpr std::uint32_t kCode = 0x40100000, kData = 0x3FFE8000;
constexpr std::uint32_t kWords = 1024;

void put(std::vector<std::uint8_t>& code, std::uint32_t offset, std::uint32_t word) {
  const unsigned length = ((word & 0xF) >= 8 && (word & 0xF) <= 13) ? 2 : 3;
  for (unsigned i = 0; i < length; ++i) code[offset + i] = static_cast<std::uint8_t>(word >> (8 * i));
}

// start:  mov.n a6, a10 ; mov.n a7, a11
// loop:   l32i.n a8, a6, 0 ; call0 mix ; addi.n a6, a6, 4 ; addi.n a7, a7, -1 ; bnez a7, loop
//         j start
// mix:    slli a9, a2, 5 ; add.n a2, a2, a9 ; xor a2, a2, a8 ; extui a9, a2, 16, 8
//         add.n a2, a2, a9 ; ret.n
void build(std::vector<std::uint8_t>& code) {
  put(code, 0x00, 0x0A6D);
  put(code, 0x02, 0x0B7D);
  put(code, 0x04, 0x0688);
  put(code, 0x06, (6u << 6) | 0x05);  // call0 0x20: (6 & ~3) + 4 + 6 * 4
  put(code, 0x09, 0x664B);
  put(code, 0x0B, 0x770B);
  put(code, 0x0D, ((static_cast<std::uint32_t>(4 - (0x0D + 4)) & 0xFFF) << 12) | (7u << 8) | 0x56);
  put(code, 0x10, ((static_cast<std::uint32_t>(0 - (0x10 + 4)) & 0x3FFFF) << 6) | 0x06);
  put(code, 0x20, 0x1192b0);
  put(code, 0x23, 0x229A);
  put(code, 0x25, 0x302280);
  put(code, 0x28, 0x759020);
  put(code, 0x2B, 0x229A);
  put(code, 0x2D, 0xF00D);
}

void bench(const CoreConfig& config) {
  NoBus bus;
  std::vector<std::uint8_t> code(0x8000), data(0x8000);
  for (std::uint32_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  build(code);
  Core core(config, bus);
  core.map(Region{kCode, static_cast<std::uint32_t>(code.size()), code.data(), true, true, true});
  core.map(Region{kData, static_cast<std::uint32_t>(data.size()), data.data(), false, false, true});
  core.set_pc(kCode);
  core.set_a(10, kData);
  core.set_a(11, kWords);
  const auto start = std::chrono::steady_clock::now();
  double seconds = 0;
  Stop stop = Stop::budget;
  while (seconds < 2.0 && stop == Stop::budget) {
    stop = core.run(20'000'000);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  if (stop != Stop::budget) {
    std::printf("%-6s stopped unexpectedly (cause %s at 0x%08x)\n", config.name,
                cause_name(core.exception_cause()).c_str(), core.exception_pc());
    return;
  }
  std::printf("%-6s %8.1f million instructions/s  (%llu instructions, %.2f s, checksum %08x)\n", config.name,
              static_cast<double>(core.instructions()) / seconds / 1e6,
              static_cast<unsigned long long>(core.instructions()), seconds, core.a(2));
}

}  // namespace

int main() {
  bench(CoreConfig::lx106());
  bench(CoreConfig::esp32());
  return 0;
}
