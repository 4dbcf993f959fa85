// Encodings to text, as riscv64-unknown-elf-objdump -d -M no-aliases printed them for the
// same bytes: every format of the instruction table, the compressed forms under their own
// names, and what the decoder must refuse.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/riscv/decoder.h"
#include "sim/riscv/disassembler.h"

namespace tovask::riscv::test {
namespace {

// pc matters because branch and jump targets print as absolute addresses; bits holds a 16-bit or
// 32-bit encoding, told apart by its low two bits.
struct TextCase {
  std::uint32_t pc;
  std::uint32_t bits;
  const char* text;
};

// A target printed as 0 means the offset is minus the pc: beq at 0x1c encodes -0x1c. Known CSRs
// print by name, others as a hex number such as 0x7c0.
const std::vector<TextCase> kListing = {
    {0x00, 0x00500513, "addi\ta0,zero,5"},
    {0x04, 0x00351593, "slli\ta1,a0,0x3"},
    {0x08, 0x4025d593, "srai\ta1,a1,0x2"},
    {0x0c, 0x12345637, "lui\ta2,0x12345"},
    {0x10, 0x00010697, "auipc\ta3,0x10"},
    {0x14, 0x00812703, "lw\ta4,8(sp)"},
    {0x18, 0xfee58ea3, "sb\ta4,-3(a1)"},
    {0x1c, 0xfeb502e3, "beq\ta0,a1,0"},
    {0x20, 0xfe1ff0ef, "jal\tra,0"},
    {0x24, 0x004500e7, "jalr\tra,4(a0)"},
    {0x28, 0x30059573, "csrrw\ta0,mstatus,a1"},
    {0x2c, 0x34202573, "csrrs\ta0,mcause,zero"},
    {0x30, 0x30545073, "csrrwi\tzero,mtvec,8"},
    {0x34, 0x7c002573, "csrrs\ta0,0x7c0,zero"},
    {0x38, 0xc0002573, "csrrs\ta0,cycle,zero"},
    {0x3c, 0xb8002573, "csrrs\ta0,mcycleh,zero"},
    {0x40, 0x0ff0000f, "fence\tiorw,iorw"},
    {0x48, 0x0000100f, "fence.i"},
    {0x4c, 0x00000073, "ecall"},
    {0x50, 0x00100073, "ebreak"},
    {0x54, 0x30200073, "mret"},
    {0x58, 0x10500073, "wfi"},
    {0x5c, 0x02c5a533, "mulhsu\ta0,a1,a2"},
    {0x68, 0x0505, "c.addi\ta0,1"},
    {0x6a, 0x0001, "c.addi\tzero,0"},
    {0x6c, 0x5575, "c.li\ta0,-3"},
    {0x6e, 0x657d, "c.lui\ta0,0x1f"},
    {0x70, 0x757d, "c.lui\ta0,0xfffff"},
    {0x72, 0x713d, "c.addi16sp\tsp,-32"},
    {0x74, 0x0808, "c.addi4spn\ta0,sp,16"},
    {0x76, 0x451c, "c.lw\ta5,8(a0)"},
    {0x78, 0xc51c, "c.sw\ta5,8(a0)"},
    {0x7a, 0x47a2, "c.lwsp\ta5,8(sp)"},
    {0x7c, 0xc43e, "c.swsp\ta5,8(sp)"},
    {0x7e, 0xb749, "c.j\t0"},
    {0x80, 0x3741, "c.jal\t0"},
    {0x82, 0x8082, "c.jr\tra"},
    {0x84, 0x9502, "c.jalr\ta0"},
    {0x86, 0xdd2d, "c.beqz\ta0,0"},
    {0x88, 0x050e, "c.slli\ta0,0x3"},
    {0x8a, 0x810d, "c.srli\ta0,0x3"},
    {0x8c, 0x850d, "c.srai\ta0,0x3"},
    {0x8e, 0x9975, "c.andi\ta0,-3"},
    {0x90, 0x852e, "c.mv\ta0,a1"},
    {0x92, 0x952e, "c.add\ta0,a1"},
    {0x94, 0x8d0d, "c.sub\ta0,a1"},
    {0x96, 0x8d2d, "c.xor\ta0,a1"},
    {0x98, 0x8d4d, "c.or\ta0,a1"},
    {0x9a, 0x8d6d, "c.and\ta0,a1"},
    {0x9c, 0x9002, "c.ebreak"},
};

// Always hands over four little-endian bytes, so a 16-bit encoding is followed by two zero bytes
// and the length must come from the low bits, not the buffer size.
Disassembly disassemble_bits(std::uint32_t bits, std::uint32_t pc) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                 static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
  return disassemble(bytes, 4, pc);
}

// Checks the length too, by the same rule: low two bits both set means 4 bytes, anything else 2.
TEST(RiscvDisassembler, PrintsEveryFormatAsObjdumpDoes) {
  for (const TextCase& c : kListing) {
    const Disassembly d = disassemble_bits(c.bits, c.pc);
    EXPECT_EQ(d.text, c.text) << std::hex << c.bits;
    EXPECT_EQ(d.length, (c.bits & 3) == 3 ? 4u : 2u) << c.text;
  }
}

// Each encoding is decoded with only its 2 bytes, so decode must refuse it from the halfword
// alone.
TEST(RiscvDisassembler, ReservedCompressedEncodingsAreIllegal) {
  struct Reserved {
    std::uint16_t bits;
    const char* what;
  };
  const std::vector<Reserved> reserved = {
      {0x0000, "all zeros (c.addi4spn with no immediate)"},
      {0x4002, "c.lwsp into x0"},
      {0x6501, "c.lui with a zero immediate"},
      {0x6101, "c.addi16sp with a zero immediate"},
      {0x8002, "c.jr x0"},
      {0x9001, "c.srli with shamt[5] set on RV32"},
      {0x1502, "c.slli with shamt[5] set on RV32"},
      {0x2000, "c.fld (no D extension)"},
      {0x6000, "c.flw (no F extension)"},
  };
  for (const Reserved& r : reserved) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(r.bits), static_cast<std::uint8_t>(r.bits >> 8)};
    EXPECT_EQ(decode(bytes, 2).op, Op::illegal) << r.what;
  }
  // A 32-bit word no row matches keeps its bits for mtval, and prints as data.
  const Disassembly data = disassemble_bits(0xFFFFFFFF, 0);
  // Unknown words print in lowercase hex and still count 4 bytes, so a listing can step past them.
  EXPECT_EQ(data.text, ".word\t0xffffffff");
  EXPECT_EQ(data.length, 4u);
}

// Checks the fields a compressed instruction decodes to, which the base-instruction handlers then
// use.
TEST(RiscvDisassembler, CompressedFormsExpandToTheirBaseInstruction) {
  struct Expansion {
    std::uint16_t bits;
    Op op;
    std::uint8_t rd, rs1, rs2;
    std::int32_t imm;
  };
  // c.lui prints its 20-bit field (0xfffff) but decodes to the shifted, sign-extended -4096;
  // c.beqz at pc 0x86 targeting 0 decodes to -0x86; c.mv reads x0 as rs1 like an add; kDiscard
  // stands where no register is written.
  const std::vector<Expansion> expansions = {
      {0x0808, Op::c_addi4spn, 10, 2, 0, 16},
      {0x5575, Op::c_li, 10, 0, 0, -3},
      {0x757d, Op::c_lui, 10, 0, 0, -4096},
      {0x713d, Op::c_addi16sp, 2, 2, 0, -32},
      {0x852e, Op::c_mv, 10, 0, 11, 0},
      {0x952e, Op::c_add, 10, 10, 11, 0},
      {0x9502, Op::c_jalr, 1, 10, 0, 0},
      {0x8082, Op::c_jr, kDiscard, 1, 0, 0},
      {0xdd2d, Op::c_beqz, kDiscard, 10, 0, -0x86},
      {0x0001, Op::c_addi, kDiscard, 0, 0, 0},
  };
  for (const Expansion& e : expansions) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(e.bits), static_cast<std::uint8_t>(e.bits >> 8)};
    // Only 2 bytes are given, so each form must decode without reading past its halfword.
    const Decoded d = decode(bytes, 2);
    EXPECT_EQ(d.op, e.op) << std::hex << e.bits;
    EXPECT_EQ(d.rd, e.rd) << std::hex << e.bits;
    EXPECT_EQ(d.rs1, e.rs1) << std::hex << e.bits;
    EXPECT_EQ(d.rs2, e.rs2) << std::hex << e.bits;
    EXPECT_EQ(d.imm, e.imm) << std::hex << e.bits;
    EXPECT_EQ(d.length, 2u);
  }
}

TEST(RiscvDisassembler, CutOffInstructionPrintsAsData) {
  const std::uint8_t half[2] = {0x13, 0x05};  // the first half of a 32-bit addi
  // The low bits 0x13 ask for 4 bytes but only 2 are given, so the decoder refuses it and the
  // disassembler prints the halfword little-endian, 0x05 then 0x13 giving 0x0513.
  EXPECT_EQ(decode(half, 2).op, Op::illegal);
  EXPECT_EQ(disassemble(half, 2, 0).text, ".short\t0x0513");
}

}  // namespace
}  // namespace tovask::riscv::test
