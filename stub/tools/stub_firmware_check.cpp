// Checks a built stub firmware ELF against what the chip's ROM loader leaves free:
//  - code, data, .bss and stack lie inside the chip's safe RAM ranges, within a size budget;
//  - every allocated section that is not code is in data RAM (instruction RAM takes only
//    aligned words, so strings and tables there would fault);
//  - where the chip's SRAM is seen by both buses (ESP32-C3), the code's data-bus alias does not
//    overlap the data, .bss or stack;
//  - the disassembly holds no instruction foreign to the chip's core: on the Xtensa chips no
//    windowed one outside the ranges marked as intended (symbols NAME_windowed ..
//    NAME_windowed_end); on the RISC-V chips nothing outside RV32IMC with Zicsr/Zifencei that a
//    stub has no business running (floating point, atomics, traps, returns from traps, waits,
//    undecodable words); and nothing is left undefined.
//
// Usage: stub_firmware_check --elf FILE --chip esp8266|esp32|esp32c3 --objdump PROG --nm PROG

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/image/elf_file.h"

namespace {

using ElfFile = tovask::ELFFile;
using ElfSection = tovask::ELFFile::SectionHeader;

struct Range {
  std::uint32_t start, end;  // end exclusive
  bool contains(std::uint32_t a, std::uint32_t b) const { return a >= start && b <= end && a <= b; }
};

enum class Arch { xtensa, riscv };

struct ChipRules {
  Arch arch;
  Range code;             // where the stub's code may go
  Range data;             // where everything byte-addressed may go
  std::uint32_t max_text;
  std::uint32_t max_data; // initialised data (.rodata + .data)
  std::uint32_t min_stack;
  Range buffers{0, 0};    // where uninitialised buffers may also go (section .app_dram), if anywhere
  std::uint32_t sram_iram_offset = 0;  // IRAM address - DRAM address of the same SRAM, if both buses see it
};

const std::map<std::string, ChipRules> kRules = {
    // IRAM below the cache banks; user DRAM below the ROM's RAM at 0x3FFFC000.
    {"esp8266", {Arch::xtensa, {0x40100000, 0x40108000}, {0x3FFE8000, 0x3FFFC000}, 16 * 1024, 4 * 1024, 4 * 1024}},
    // SRAM0 IRAM; the top 64 KiB of SRAM1, above the ROM loader's data and stacks; buffers
    // also in the application data RAM of SRAM2, clear of the ROM's and Bluetooth's RAM.
    {"esp32",
     {Arch::xtensa, {0x40080000, 0x400A0000}, {0x3FFF0000, 0x40000000}, 16 * 1024, 4 * 1024, 3 * 1024,
      {0x3FFC0000, 0x3FFE0000}}},
    // The SRAM below the ROM loader's RAM (0x3FCCAE00 up), through the instruction bus for the
    // code and through the data bus for the rest; the code's and the data's SRAM apart.
    {"esp32c3",
     {Arch::riscv, {0x40380000, 0x403CAE00}, {0x3FC80000, 0x3FCCAE00}, 16 * 1024, 4 * 1024, 8 * 1024, {0, 0},
      0x700000}},
};

struct Failures {
  std::vector<std::string> list;
  void add(const std::string& s) { list.push_back(s); }
};

std::string hex(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08x", v);
  return buf;
}

std::string run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe.get())) > 0) out.append(buf, n);
  return out;
}

std::uint32_t symbol(const ElfFile& elf, const std::string& name, Failures& f) {
  auto v = elf.find_symbol(name);
  if (!v) f.add("symbol " + name + " is missing (the linker script must define it)");
  return v.value_or(0);
}

void check_layout(const ElfFile& elf, const ChipRules& rules, Failures& f) {
  for (const ElfSection& s : elf.section_headers) {
    if (!s.allocated() || s.size == 0) continue;
    const bool code = s.executable();
    const bool buffers = s.name == ".app_dram" && s.type == ElfFile::SEC_TYPE_NOBITS;  // nothing loaded
    const Range& where = code ? rules.code : buffers ? rules.buffers : rules.data;
    if (!where.contains(s.addr, s.addr + s.size)) {
      f.add("section " + s.name + " at " + hex(s.addr) + "+" + std::to_string(s.size) + " lies outside the " +
            (code ? "code" : buffers ? "buffer" : "data") + " range " + hex(where.start) + "-" + hex(where.end));
    }
  }
  const std::uint32_t text_start = symbol(elf, "_text_start", f), text_end = symbol(elf, "_text_end", f);
  const std::uint32_t data_start = symbol(elf, "_data_start", f), data_end = symbol(elf, "_data_end", f);
  const std::uint32_t bss_start = symbol(elf, "_bss_start", f), bss_end = symbol(elf, "_bss_end", f);
  const std::uint32_t stack_bottom = symbol(elf, "_stack_bottom", f), stack_top = symbol(elf, "_stack_top", f);
  if (!rules.code.contains(text_start, text_end)) f.add("code " + hex(text_start) + "-" + hex(text_end) + " outside");
  for (auto [name, a, b] : {std::tuple{"data", data_start, data_end}, std::tuple{"bss", bss_start, bss_end},
                            std::tuple{"stack", stack_bottom, stack_top}}) {
    if (!rules.data.contains(a, b)) f.add(std::string(name) + " " + hex(a) + "-" + hex(b) + " outside the data range");
  }
  if (text_end - text_start > rules.max_text) f.add("code is " + std::to_string(text_end - text_start) + " bytes, over its budget");
  if (data_end - data_start > rules.max_data) f.add("data is " + std::to_string(data_end - data_start) + " bytes, over its budget");
  if (stack_top - stack_bottom < rules.min_stack) f.add("stack is " + std::to_string(stack_top - stack_bottom) + " bytes, under its minimum");
  if (stack_top % 16 != 0) f.add("stack top " + hex(stack_top) + " is not 16-byte aligned");
  if (data_end > bss_start || bss_end > stack_bottom) f.add("data, bss and stack overlap");
  if (elf.entrypoint < text_start || elf.entrypoint >= text_end) f.add("entry " + hex(elf.entrypoint) + " is not in the code");
  if (rules.sram_iram_offset != 0) {
    const Range code_in_dram{text_start - rules.sram_iram_offset, text_end - rules.sram_iram_offset};
    for (auto [name, a, b] : {std::tuple{"data", data_start, data_end}, std::tuple{"bss", bss_start, bss_end},
                              std::tuple{"stack", stack_bottom, stack_top}}) {
      if (a < code_in_dram.end && b > code_in_dram.start) {
        f.add(std::string(name) + " " + hex(a) + "-" + hex(b) + " overlaps the code's SRAM " + hex(code_in_dram.start) +
              "-" + hex(code_in_dram.end));
      }
    }
  }
  if (text_start % 4 != 0 || data_start % 4 != 0 || bss_start % 4 != 0 || bss_end % 4 != 0) {
    f.add("a region does not start or end on a word boundary");
  }
}

struct Insn {
  std::uint32_t address = 0;
  std::uint32_t length = 0;
  bool zero = false;
  std::string mnemonic;
  std::string operands;
};

// Lines like "40100013:\tfffb11        \tl32r\ta1, 40100000 <...>".
std::vector<Insn> parse_disassembly(const std::string& listing) {
  std::vector<Insn> out;
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(":\t");
    if (colon == std::string::npos || colon == 0) continue;
    const std::string addr = line.substr(0, colon);
    if (addr.find_first_not_of(" 0123456789abcdef") != std::string::npos) continue;
    std::istringstream fields(line.substr(colon + 2));
    std::string bytes, rest;
    std::getline(fields, bytes, '\t');
    std::getline(fields, rest);
    while (!bytes.empty() && bytes.back() == ' ') bytes.pop_back();
    Insn i;
    i.address = static_cast<std::uint32_t>(std::stoul(addr, nullptr, 16));
    i.length = static_cast<std::uint32_t>(bytes.size() / 2);
    i.zero = bytes.find_first_not_of('0') == std::string::npos;
    const auto tab = rest.find('\t');
    i.mnemonic = rest.substr(0, tab);
    const auto space = i.mnemonic.find(' ');
    if (space != std::string::npos) {
      i.operands = i.mnemonic.substr(space + 1);
      i.mnemonic = i.mnemonic.substr(0, space);
    } else if (tab != std::string::npos) {
      i.operands = rest.substr(tab + 1);
    }
    out.push_back(i);
  }
  return out;
}

// RISC-V: what RV32IMC with Zicsr/Zifencei has but a stub never runs, and what objdump could
// not decode.
bool foreign_riscv(const Insn& i) {
  static const std::set<std::string> foreign = {".insn", ".byte", ".2byte", ".4byte", ".word", ".half", "unimp",
                                                "c.unimp", "ecall", "ebreak", "c.ebreak", "mret", "sret", "uret",
                                                "wfi", "lr.w", "sc.w"};
  const std::string& m = i.mnemonic;
  const bool floating = !m.empty() && m[0] == 'f' && m.rfind("fence", 0) != 0;
  return foreign.count(m) || m.rfind("amo", 0) == 0 || m.rfind("c.f", 0) == 0 || floating;
}

void check_code_riscv(const std::vector<Insn>& insns, Failures& f) {
  for (const Insn& i : insns) {
    if (i.zero || !foreign_riscv(i)) continue;
    f.add("foreign instruction '" + i.mnemonic + " " + i.operands + "' at " + hex(i.address));
  }
}

void check_code_xtensa(const ElfFile& elf, const std::vector<Insn>& insns, Failures& f) {
  // Literal pool words, found through the L32R instructions that load them.
  std::set<std::uint32_t> literals;
  for (const Insn& i : insns) {
    if (i.mnemonic != "l32r") continue;
    const auto comma = i.operands.find(", ");
    if (comma != std::string::npos) literals.insert(static_cast<std::uint32_t>(std::stoul(i.operands.substr(comma + 2), nullptr, 16)));
  }
  // Ranges where raw-encoded instructions are intended.
  std::vector<Range> allowed;
  for (const auto& [name, value] : elf.symbols) {
    const std::string suffix = "_windowed";
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      if (auto end = elf.find_symbol(name + "_end")) allowed.push_back({value, *end});
    }
  }
  auto in_literal = [&](const Insn& i) {
    for (std::uint32_t lit : literals) {
      if (i.address < lit + 4 && i.address + i.length > lit) return true;
    }
    return false;
  };
  auto intended = [&](const Insn& i) {
    for (const Range& r : allowed) {
      if (i.address >= r.start && i.address + i.length <= r.end) return true;
    }
    return false;
  };
  static const std::set<std::string> foreign = {"excw", ".byte", "entry", "retw", "retw.n", "callx4", "callx8",
                                                "callx12", "call4", "call8", "call12", "movsp", "rotw", "l32e",
                                                "s32e", "rfwo", "rfwu", "quou", "quos", "remu", "rems", "loop"};
  for (const Insn& i : insns) {
    if (i.zero || !foreign.count(i.mnemonic) || in_literal(i) || intended(i)) continue;
    f.add("foreign instruction '" + i.mnemonic + " " + i.operands + "' at " + hex(i.address));
  }
}

void check_code(const ElfFile& elf, Arch arch, const std::string& elf_path, const std::string& objdump,
                const std::string& nm, Failures& f) {
  const std::string undefined = run(nm + " -u '" + elf_path + "'");
  if (undefined.find_first_not_of(" \n") != std::string::npos) f.add("undefined symbols:\n" + undefined);

  const std::vector<Insn> insns = parse_disassembly(run(objdump + " -d '" + elf_path + "'"));
  if (insns.empty()) f.add("the disassembly is empty");
  if (arch == Arch::riscv) {
    check_code_riscv(insns, f);
  } else {
    check_code_xtensa(elf, insns, f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  for (const char* key : {"--elf", "--chip", "--objdump", "--nm"}) {
    if (!args.count(key)) {
      std::fprintf(stderr, "stub_firmware_check: missing %s\nusage: stub_firmware_check --elf FILE --chip "
                           "esp8266|esp32|esp32c3 --objdump PROG --nm PROG\n", key);
      return 2;
    }
  }
  const auto rules = kRules.find(args["--chip"]);
  if (rules == kRules.end()) {
    std::fprintf(stderr, "stub_firmware_check: unknown chip '%s' (esp8266, esp32 or esp32c3)\n", args["--chip"].c_str());
    return 2;
  }
  try {
    const ElfFile elf(args["--elf"], ElfFile::Detail::everything);
    Failures f;
    check_layout(elf, rules->second, f);
    check_code(elf, rules->second.arch, args["--elf"], args["--objdump"], args["--nm"], f);
    for (const std::string& s : f.list) std::printf("FAIL: %s\n", s.c_str());
    if (!f.list.empty()) return 1;
    std::printf("%s stub firmware: layout and code checks passed\n", args["--chip"].c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "stub_firmware_check: %s\n", e.what());
    return 1;
  }
  return 0;
}
