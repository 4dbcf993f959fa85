#pragma once
// One instruction to text, as riscv64-unknown-elf-objdump -d -M no-aliases prints it:
// mnemonic, a tab, operands separated by commas with ABI register names; branch and jump
// targets as a bare hex address (objdump's "<symbol+offset>" annotation is not printed).
// Compressed instructions print under their own c.* names. Bits that are no instruction
// print as ".word 0x........" or ".short 0x....".

#include <cstdint>
#include <string>

namespace tovask::riscv {

struct Disassembly {
  unsigned length;
  std::string text;
};

Disassembly disassemble(const std::uint8_t* bytes, unsigned available, std::uint32_t pc);

// "zero", "ra", "sp", ... for x0..x31.
const char* register_name(unsigned reg);

}  // namespace tovask::riscv
