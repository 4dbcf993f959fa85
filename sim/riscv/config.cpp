// The configurations of the chips that use this core.
#include "sim/riscv/core.h"

namespace tovask::riscv {

CoreConfig CoreConfig::esp32c3() {
  CoreConfig c{};
  c.name = "esp32c3";
  // The C3 has no hardware for misaligned loads and stores.
  c.misaligned_traps = true;
  // MXL = 1 (32-bit), extensions I, M and C.
  c.misa = (1u << 30) | (1u << ('I' - 'A')) | (1u << ('M' - 'A')) | (1u << ('C' - 'A'));
  c.mhartid = 0;
  c.reset_pc = 0x40000000;
  return c;
}

}  // namespace tovask::riscv
