// Writes a random straight-line lx106 program (deterministic for a seed): register-to-
// register arithmetic, shifts, multiplies, conditional moves, loads and stores of every width
// and short forward branches of every kind on random values, dumping a0, a2..a15 and SAR to
// memory every few instructions.
// The emulated core and QEMU run it and must leave the same dumps: a differential test of
// decoding and semantics on operands no hand-written test thinks of.
// Usage: make_random_alu OUTPUT.S SEED COUNT

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

class Writer {
 public:
  Writer(std::ofstream& out, std::uint32_t seed) : _out(out), _rng(seed) {}

  unsigned below(unsigned n) { return static_cast<unsigned>(_rng() % n); }
  std::uint32_t word() { return static_cast<std::uint32_t>(_rng()); }
  // Any register but a1 (the dump area) and a15 (the scratch area for loads and stores).
  std::string reg() {
    unsigned r = below(14);
    return "a" + std::to_string(r == 1 ? 14 : r);
  }
  std::string any_reg() { return "a" + std::to_string(below(16)); }

  void line(const std::string& text) { _out << "    " << text << "\n"; }

  // Values with structure (0, ±1, sign bits, byte patterns) as often as plain random ones.
  std::uint32_t interesting() {
    static const std::uint32_t edges[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x10000,
                                          0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFE, 0xFFFFFFFF};
    return below(2) == 0 ? edges[below(sizeof edges / sizeof edges[0])] : word();
  }

  void alu() {
    static const char* const rrr[] = {"add", "sub", "and", "or", "xor", "addx2", "addx4", "addx8",
                                      "subx2", "subx4", "subx8", "mull", "mul16u", "mul16s",
                                      "moveqz", "movnez", "movltz", "movgez"};
    switch (below(15)) {
      case 0:
      case 1:
      case 2:
        line(std::string(rrr[below(sizeof rrr / sizeof rrr[0])]) + " " + reg() + ", " + any_reg() + ", " + any_reg());
        break;
      case 3: line(std::string(below(2) ? "neg " : "abs ") + reg() + ", " + any_reg()); break;
      case 4: line("slli " + reg() + ", " + any_reg() + ", " + std::to_string(1 + below(31))); break;
      case 5: line("srai " + reg() + ", " + any_reg() + ", " + std::to_string(below(32))); break;
      case 6: line("srli " + reg() + ", " + any_reg() + ", " + std::to_string(below(16))); break;
      case 7: {
        unsigned shift = below(32);
        unsigned bits = 1 + below(std::min(16u, 32 - shift));
        line("extui " + reg() + ", " + any_reg() + ", " + std::to_string(shift) + ", " + std::to_string(bits));
        break;
      }
      case 8: line(std::string(below(2) ? "nsa " : "nsau ") + reg() + ", " + any_reg()); break;
      case 9: line("movi " + reg() + ", " + std::to_string(static_cast<int>(below(4096)) - 2048)); break;
      case 10: line("addi " + reg() + ", " + any_reg() + ", " + std::to_string(static_cast<int>(below(256)) - 128)); break;
      case 11: line("addmi " + reg() + ", " + any_reg() + ", " + std::to_string((static_cast<int>(below(256)) - 128) * 256)); break;
      case 12: shift_pair(); break;
      case 13: line("movi " + reg() + ", " + std::to_string(interesting())); break;
      case 14: memory(); break;
    }
  }

  // Loads and stores at aligned offsets into the 1 KiB scratch area at a15.
  void memory() {
    switch (below(9)) {
      case 0: line("s8i " + any_reg() + ", a15, " + std::to_string(below(256))); break;
      case 1: line("s16i " + any_reg() + ", a15, " + std::to_string(2 * below(256))); break;
      case 2: line("s32i " + any_reg() + ", a15, " + std::to_string(4 * below(256))); break;
      case 3: line("s32i.n " + any_reg() + ", a15, " + std::to_string(4 * below(16))); break;
      case 4: line("l8ui " + reg() + ", a15, " + std::to_string(below(256))); break;
      case 5: line("l16ui " + reg() + ", a15, " + std::to_string(2 * below(256))); break;
      case 6: line("l16si " + reg() + ", a15, " + std::to_string(2 * below(256))); break;
      case 7: line("l32i " + reg() + ", a15, " + std::to_string(4 * below(256))); break;
      case 8: line("l32i.n " + reg() + ", a15, " + std::to_string(4 * below(16))); break;
    }
  }

  // Set SAR and use it as compilers do: SSL/SSA8B before SLL, SSR/SSAI/SSA8L before the right
  // shifts (QEMU's lx106 gets SRL/SRA right after SSL 0 wrong; real code never does that).
  void shift_pair() {
    switch (below(5)) {
      case 0: line("ssl " + any_reg()); line("sll " + reg() + ", " + any_reg()); break;
      case 1: line("ssa8b " + any_reg()); line("sll " + reg() + ", " + any_reg()); break;
      case 2: line("ssr " + any_reg()); right_shift(); break;
      case 3: line("ssai " + std::to_string(below(32))); right_shift(); break;
      case 4: line("ssa8l " + any_reg()); right_shift(); break;
    }
  }
  void right_shift() {
    switch (below(3)) {
      case 0: line("srl " + reg() + ", " + any_reg()); break;
      case 1: line("sra " + reg() + ", " + any_reg()); break;
      case 2: line("src " + reg() + ", " + any_reg() + ", " + any_reg()); break;
    }
  }

  void branch() {
    static const char* const two[] = {"beq", "bne", "blt", "bge", "bltu", "bgeu", "bany", "bnone", "ball", "bnall", "bbc", "bbs"};
    static const char* const zero[] = {"beqz", "bnez", "bltz", "bgez", "beqz.n", "bnez.n"};
    static const char* const imm[] = {"beqi", "bnei", "blti", "bgei"};
    static const int b4const[] = {-1, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 16, 32, 64, 128, 256};
    static const unsigned b4constu[] = {32768, 65536, 2, 3, 4, 5, 6, 7, 8, 10, 12, 16, 32, 64, 128, 256};
    switch (below(5)) {
      case 0: line(std::string(two[below(12)]) + " " + any_reg() + ", " + any_reg() + ", 1f"); break;
      case 1: line(std::string(zero[below(6)]) + " " + any_reg() + ", 1f"); break;
      case 2: line(std::string(imm[below(4)]) + " " + any_reg() + ", " + std::to_string(b4const[below(16)]) + ", 1f"); break;
      case 3: line(std::string(below(2) ? "bltui " : "bgeui ") + any_reg() + ", " + std::to_string(b4constu[below(16)]) + ", 1f"); break;
      case 4: line(std::string(below(2) ? "bbci " : "bbsi ") + any_reg() + ", " + std::to_string(below(32)) + ", 1f"); break;
    }
    unsigned skipped = 1 + below(3);
    for (unsigned i = 0; i < skipped; ++i) alu();
    _out << "1:\n";
  }

  void dump() {
    unsigned slot = 0;
    for (unsigned r = 0; r < 16; ++r) {
      if (r == 1) continue;
      line("s32i a" + std::to_string(r) + ", a1, " + std::to_string(4 * slot++));
    }
    line("rsr a2, sar");
    line("s32i a2, a1, 60");
    line("addi a1, a1, 64");
  }

 private:
  std::ofstream& _out;
  std::mt19937 _rng;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s OUTPUT.S SEED COUNT\n", argv[0]);
    return 2;
  }
  std::ofstream out(argv[1]);
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  const auto seed = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 0));
  const unsigned count = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 0));
  out << "/* Generated by make_random_alu, seed " << seed << ": a random lx106 instruction mix. */\n"
      << "    .section .text, \"ax\"\n    .literal_position\n    .align 4\n    .global _start\n_start:\n";
  Writer w(out, seed);
  w.line("movi a1, 0x3FFE0000");
  w.line("movi a15, 0x3FFF0000");
  for (unsigned r = 0; r < 15; ++r) {
    if (r != 1) w.line("movi a" + std::to_string(r) + ", " + std::to_string(w.interesting()));
  }
  for (unsigned i = 0; i < count; ++i) {
    if (i % 32 == 0) w.dump();
    if (w.below(6) == 0) {
      w.branch();
    } else {
      w.alu();
    }
  }
  w.dump();
  out << "    .global done\ndone:\n    j done\n";
  out.close();
  return out ? 0 : 1;
}
