// Windowed calls the way the ESP32 stub makes them (call0 code -> CALLX8 thunk -> windowed
// functions calling themselves with CALL4/8/12 past the size of the register file), with our
// own window overflow/underflow handlers at our own VECBASE. The emulated ESP32 core (64
// registers) must compute what a model of the program says, with every handler used, and
// agree with QEMU's de212 core (32 registers: other spill points, same results).

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "engine/image/elf_file.h"
#include "sim/xtensa/disassembler.h"
#include "support/core_run.h"
#include "support/qemu_run.h"
#include "tests/support/required_tool.h"

namespace tovask::xtensa_test {
namespace {

namespace xt = tovask::xtensa;

constexpr std::uint32_t kResults = 0x3FFE0000;
constexpr unsigned kWords = 256;
constexpr unsigned kCounterWord = 0x800 / 4;  // handler counters follow at 0x3FFE0800
constexpr unsigned kReadWords = kCounterWord + 6;
const char* const kHandlers[6] = {"overflow4", "underflow4", "overflow8", "underflow8", "overflow12", "underflow12"};

std::string program_path() { return std::string(TOVASK_XTENSA_PROGRAM_DIR) + "/windowed.elf"; }

// The functions of windowed.S, in C.
std::uint32_t rotl1(std::uint32_t v) { return (v << 1) | (v >> 31); }

std::uint32_t rec8(std::uint32_t n) {
  if (n == 0) return 7;
  std::uint32_t a3 = 3 * n + 1, a4 = n ^ 0x5A, a5 = n << 4, a6 = a3 + a5, a7 = a4 ^ a6;
  std::uint32_t r = rotl1(rec8(n - 1));
  r += a3;
  r ^= a4;
  r += a5;
  r ^= a6;
  return r + a7;
}

std::uint32_t rec4(std::uint32_t n) { return n == 0 ? 3 : (rotl1(rec4(n - 1)) + 33 * n + 11) ^ n; }

std::uint32_t rec12(std::uint32_t n) {
  if (n == 0) return 12;
  std::uint32_t r = rotl1(rec12(n - 1));
  r += n + 1;
  r ^= 2 * n;
  r += 3 * n;
  r ^= 4 * n;
  r += 5 * n;
  r ^= 8 * n;
  r += 9 * n;
  r ^= 0x33 ^ n;
  r += n + 127;
  return r ^ n;
}

std::uint32_t mixed(std::uint32_t n) { return n == 0 ? 1 : (rotl1(mixed(n - 1)) + 7 * n) ^ n; }

std::vector<std::uint32_t> expected_results() {
  std::vector<std::uint32_t> words(kWords, 0);
  words[0] = rec8(3);
  words[1] = rec8(20);
  words[2] = rec4(30);
  words[3] = rec12(10);
  words[4] = mixed(33);
  for (std::uint32_t n = 0; n < 24; ++n) {
    words[5 + n] = rec8(n);
  }
  words[29] = 0x7AB;  // a12 of the call0 caller survived every call
  return words;
}

CoreRunResult run_windowed_on_core(const ELFFile& image) {
  CoreRunRequest request{xt::CoreConfig::esp32(), windowed_program_memory(), image.symbol("done"), kResults,
                         kReadWords};
  request.fail_pc = image.symbol("failed");
  return run_on_core(image, request);
}

std::string hex(std::uint32_t value) {
  std::ostringstream out;
  out << "0x" << std::hex << value;
  return out.str();
}

TEST(WindowedCalls, Esp32CoreComputesWhatTheProgramMeansUsingEveryHandler) {
  const ELFFile image(program_path(), ELFFile::Detail::everything);
  CoreRunResult core = run_windowed_on_core(image);
  ASSERT_TRUE(core.reached) << core.error;
  std::vector<std::uint32_t> want = expected_results();
  for (unsigned i = 0; i < kWords; ++i) {
    EXPECT_EQ(hex(core.memory[i]), hex(want[i])) << "result word " << i;
  }
  for (unsigned h = 0; h < 6; ++h) {
    EXPECT_GT(core.memory[kCounterWord + h], 0u) << "the " << kHandlers[h] << " handler never ran";
  }
}

TEST(WindowedCalls, Esp32CoreAgreesWithQemuDe212) {
  std::optional<std::string> qemu = find_qemu();
  if (!qemu) {
    TOVASK_REQUIRED_TOOL_MISSING("qemu-system-xtensa is not installed (Debian package qemu-system-misc)");
  }
  const ELFFile image(program_path(), ELFFile::Detail::everything);
  CoreRunResult core = run_windowed_on_core(image);
  ASSERT_TRUE(core.reached) << core.error;
  QemuRequest request{*qemu, "de212", program_path(), image.symbol("done"), kResults, kReadWords};
  QemuResult reference = run_in_qemu(request);
  ASSERT_TRUE(reference.reached) << reference.error;

  for (unsigned i = 0; i < kWords; ++i) {
    EXPECT_EQ(hex(core.memory[i]), hex(reference.memory[i])) << "result word " << i;
  }
  for (unsigned h = 0; h < 6; ++h) {
    EXPECT_GT(reference.memory[kCounterWord + h], 0u) << "QEMU never ran the " << kHandlers[h] << " handler";
  }
  // Back in call0 code: a0..a7 are the caller's own, a12..a15 restored by the thunk. a8..a11
  // hold whatever the last callee frames left in physical registers, which depends on the
  // size of the register file.
  for (unsigned i : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 12u, 13u, 14u, 15u}) {
    EXPECT_EQ(hex(core.a[i]), hex(reference.a[i])) << "a" << i << " at done";
  }
  EXPECT_EQ(core.sar, reference.sar) << "SAR at done";
}

// The windowed instructions are bytes to the lx106 tools, so objdump cannot vouch for their
// disassembly: check the names the ESP32 configuration gives them, and that the lx106 one
// still steps over them whole.
TEST(WindowedCalls, DisassemblerNamesTheWindowedInstructions) {
  const ELFFile image(program_path(), ELFFile::Detail::everything);
  struct Case {
    const char* symbol;
    std::uint32_t offset;
    std::string esp32_text;
    unsigned length;
  };
  const std::uint32_t rec8_at = image.symbol("rec8");
  const std::uint32_t rec12_at = image.symbol("rec12");
  const std::vector<Case> cases = {
      {"rec8", 0, "entry a1, 32", 3},
      {"rec4", 0, "entry a1, 16", 3},
      {"rec12", 0, "entry a1, 48", 3},
      {"rec8", 0x1E, "call8 " + hex(rec8_at).substr(2), 3},
      {"rec8", 0x39, "retw.n", 2},
      {"rec12", 0x27, "call12 " + hex(rec12_at).substr(2), 3},
  };
  const ELFFile::SectionHeader* text = nullptr;
  for (const ELFFile::SectionHeader& section : image.section_headers) {
    if (section.name == ".text") text = &section;
  }
  ASSERT_NE(text, nullptr);
  auto normalise = [](std::string s) {
    std::string out;
    for (char c : s) {
      if (c == '\t' || c == ' ') {
        if (!out.empty() && out.back() != ' ') out.push_back(' ');
      } else {
        out.push_back(c);
      }
    }
    return out;
  };
  for (const Case& c : cases) {
    const std::uint32_t address = image.symbol(c.symbol) + c.offset;
    ASSERT_GE(address, text->addr);
    const std::uint32_t at = address - text->addr;
    ASSERT_LT(at, text->data.size());
    const unsigned available = static_cast<unsigned>(text->data.size() - at);
    xt::Disassembly esp32 = xt::disassemble(xt::CoreConfig::esp32(), text->data.data() + at, available, address);
    EXPECT_EQ(normalise(esp32.text), c.esp32_text) << c.symbol << "+" << hex(c.offset);
    EXPECT_EQ(esp32.length, c.length) << c.symbol << "+" << hex(c.offset);
    xt::Disassembly lx106 = xt::disassemble(xt::CoreConfig::lx106(), text->data.data() + at, available, address);
    EXPECT_EQ(lx106.length, c.length) << "lx106 view of " << c.symbol << "+" << hex(c.offset);
    EXPECT_EQ(normalise(lx106.text), "excw") << "lx106 view of " << c.symbol << "+" << hex(c.offset);
  }
}

// windowed/faults.S: the faults of the window machinery, logged as (cause, EPC1, WINDOWBASE,
// WINDOWSTART, PS) records, and values from ROTW and a two-deep call.
constexpr std::uint32_t kFaultValues = 0x200 / 4;

std::string faults_path() { return std::string(TOVASK_XTENSA_PROGRAM_DIR) + "/window-faults.elf"; }

CoreRunResult run_faults_on_core(const ELFFile& image) {
  CoreRunRequest request{xt::CoreConfig::esp32(), windowed_program_memory(), image.symbol("done"), kResults,
                         kWords};
  request.fail_pc = image.symbol("failed");
  return run_on_core(image, request);
}

TEST(WindowFaults, Esp32CoreRaisesThemAsTheInstructionSetSays) {
  const ELFFile image(faults_path(), ELFFile::Detail::everything);
  CoreRunResult core = run_faults_on_core(image);
  ASSERT_TRUE(core.reached) << core.error;
  const std::vector<std::uint32_t>& v = core.memory;
  struct Expected {
    const char* what;
    std::uint32_t cause, windowbase, windowstart;
  };
  const Expected expected[] = {
      {"MOVSP with no live window below", 5, 2, 0x4},
      {"RETW with a0[31:30] = 0", 0, 2, 0x5},
      {"ENTRY a5", 0, 0, 0x1},
  };
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_EQ(v[5 * i + 0], expected[i].cause) << expected[i].what;
    EXPECT_EQ(v[5 * i + 2], expected[i].windowbase) << expected[i].what;
    EXPECT_EQ(hex(v[5 * i + 3]), hex(expected[i].windowstart)) << expected[i].what;
    EXPECT_EQ(v[5 * i + 4] & 0x10u, 0x10u) << expected[i].what << ": PS.EXCM not set in the handler";
  }
  EXPECT_EQ(v[5 * 3], 0u) << "an exception too many";
  EXPECT_EQ(v[kFaultValues + 0], 40u) << "MOVSP with the caller live did not move";
  EXPECT_EQ(v[kFaultValues + 1], 77u) << "the proper RETW after the bad one";
  EXPECT_EQ(hex(v[kFaultValues + 2]), "0x40015") << "WINDOWBASE 4, WINDOWSTART 0b10101 two calls deep";
  EXPECT_EQ(hex(v[kFaultValues + 3]), "0x68ac") << "ROTW 1 renamed a4/a8 to a0/a4";
  EXPECT_EQ(v[kFaultValues + 4], 1u) << "WINDOWBASE after ROTW 1";
  EXPECT_EQ(v[kFaultValues + 5], 0u) << "WINDOWBASE after ROTW -1";
}

TEST(WindowFaults, Esp32CoreAgreesWithQemuDe212) {
  std::optional<std::string> qemu = find_qemu();
  if (!qemu) {
    TOVASK_REQUIRED_TOOL_MISSING("qemu-system-xtensa is not installed (Debian package qemu-system-misc)");
  }
  const ELFFile image(faults_path(), ELFFile::Detail::everything);
  CoreRunResult core = run_faults_on_core(image);
  ASSERT_TRUE(core.reached) << core.error;
  QemuResult reference = run_in_qemu({*qemu, "de212", faults_path(), image.symbol("done"), kResults, kWords});
  ASSERT_TRUE(reference.reached) << reference.error;
  for (unsigned i = 0; i < kWords; ++i) {
    EXPECT_EQ(hex(core.memory[i]), hex(reference.memory[i])) << "word " << i;
  }
  for (unsigned i = 0; i < 8; ++i) {
    EXPECT_EQ(hex(core.a[i]), hex(reference.a[i])) << "a" << i << " at done";
  }
}

}  // namespace
}  // namespace tovask::xtensa_test
