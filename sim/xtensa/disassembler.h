#pragma once
// One instruction to text, in the form xtensa-lx106-elf-objdump -d prints: mnemonic, a tab,
// operands; branch, jump, call and L32R targets as a bare hex address (objdump's
// "<symbol+offset>" annotation and the L32R literal value are not printed).
//
// With the lx106 configuration the output follows the lx106 objdump exactly, including its
// "excw" for every encoding the lx106 lacks (ENTRY, RETW, QUOU, LOOP, ...). With the ESP32
// configuration those instructions get their real names ("entry\ta1, 32", "callx8\ta3").
// Words that are no instruction print as "excw" (2 or 3 bytes); a first byte with op0 14 or
// 15, or an instruction cut off by the end of `available`, prints as ".byte 0x.." (1 byte).

#include <cstdint>
#include <string>

namespace tovask::xtensa {

struct CoreConfig;

struct Disassembly {
  unsigned length;
  std::string text;
};

Disassembly disassemble(const CoreConfig& config, const std::uint8_t* bytes, unsigned available, std::uint32_t pc);

}  // namespace tovask::xtensa
