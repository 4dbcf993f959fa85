/*
 * Loads a test ELF into a zeroed RAM image and runs it on the emulated core until the `done`
 * symbol, or boots it in qemu-system-riscv32 and polls the monitor until the pc reads `done`, and
 * fills the same ProgramRun either way. The core path maps RAM behind a bus that refuses every
 * other access, halts through an intercept at `done`, and copies registers and result words
 * straight out of the RAM vector. The QEMU path drives the monitor over the child's stdin and
 * stdout, parses `info registers` text with monitor_value and the `xp` dump with monitor_words,
 * and runs under one eight-second deadline. On any failure `reached` stays false and `error` says
 * how the run ended.
 */
#include "support/program_run.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "sim/riscv/core.h"
#include "support/qemu_run.h"
#include "support/riscv_elf.h"
#include "support/subprocess.h"

namespace tovask::riscv_test {
namespace {

namespace rv = tovask::riscv;
using tovask::xtensa_test::Subprocess;

// Lower-case hex with no zero padding, e.g. 0x80010000, used only in error text and the `xp`
// command.
std::string hex(std::uint32_t value) {
  std::ostringstream out;
  out << "0x" << std::hex << value;
  return out.str();
}

// Nothing but RAM: every other access is an access fault, as on QEMU's virt machine where
// the programs fault on purpose (0x00200000 holds nothing there either).
class NoPeripherals : public rv::Bus {
 public:
  bool load(std::uint32_t, unsigned, std::uint32_t&, std::uint32_t&) override { return false; }
  bool store(std::uint32_t, unsigned, std::uint32_t, std::uint32_t&) override { return false; }
};

// A register in QEMU's "info registers": " x10/a0   00001234" or " pc       80000040".
std::optional<std::uint32_t> monitor_value(const std::string& text, const std::string& name) {
  // Walks every occurrence of the name, so a later exact label can still match after an earlier
  // partial one.
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    // The name must start at a word boundary, so "pc" inside a longer name such as "mepc" is
    // skipped.
    const bool starts = at == 0 || std::isspace(static_cast<unsigned char>(text[at - 1]));
    const std::size_t after = at + name.size();
    // The name must also be followed by whitespace, so "x1" does not match the "x1" in "x10/a0".
    if (!starts || after >= text.size() || !std::isspace(static_cast<unsigned char>(text[after]))) continue;
    // Only a short window after the name is tokenized, which is enough for the spaces and one
    // 8-digit value.
    std::istringstream rest(text.substr(after, 24));
    std::string digits;
    rest >> digits;
    // Only an 8-character token is read as hex, e.g. "00001234" gives 0x1234; any other token
    // moves the search on to the next occurrence.
    if (digits.size() == 8) return static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
  }
  return std::nullopt;
}

}  // namespace

// Copies file bytes into RAM but checks bounds against memory_size, so any tail beyond the file
// data stays zero from the vector's initialization.
ProgramRun run_on_core(const std::string& path, bool misaligned_traps) {
  ProgramRun run;
  const RiscvElf image(path);
  std::vector<std::uint8_t> ram(kRamSize, 0);
  for (const RiscvElf::Segment& segment : image.segments) {
    // The lower-bound test must come first: for an address below kRam the subtraction would wrap.
    // E.g. a segment at 0x8001FFFC with memory_size 8 ends at offset 0x20004, past 0x20000, and is
    // rejected.
    if (segment.addr < kRam || segment.addr - kRam + segment.memory_size > kRamSize) {
      run.error = "segment at " + hex(segment.addr) + " is outside the RAM";
      return run;
    }
    std::memcpy(ram.data() + (segment.addr - kRam), segment.data.data(), segment.data.size());
  }
  // Starts from the esp32c3 configuration and changes only whether misaligned accesses trap.
  rv::CoreConfig config = rv::CoreConfig::esp32c3();
  config.misaligned_traps = misaligned_traps;
  NoPeripherals bus;
  rv::Core core(config, bus);
  // RAM is the only mapped region, so any other address goes to NoPeripherals and is refused.
  core.map(rv::Region{kRam, kRamSize, ram.data(), true, true});
  const std::uint32_t done = image.symbol("done");
  // Reaching `done` halts the core, which is what separates a finished program from one that ran
  // out of its step budget.
  core.intercept(done, [](rv::Core& c) { c.halt("done"); });
  core.set_pc(image.entry);
  const rv::Stop stop = core.run(50'000'000);
  // A halt counts only with the pc on `done`, so both conditions must hold.
  if (stop != rv::Stop::halted || core.pc() != done) {
    // An exception gets the core's crash report; any other early stop gets a register dump.
    run.error = stop == rv::Stop::exception ? core.crash_report() : "stopped before done:\n" + core.register_dump();
    return run;
  }
  run.reached = true;
  for (unsigned i = 0; i < 32; ++i) run.x[i] = core.x(i);
  // Reads kCompareWords (0x500 / 4 + 3 = 323) words from offset kResults - kRam = 0x10000, i.e.
  // 1292 bytes ending at offset 0x1050C, inside the 0x20000 RAM.
  for (unsigned i = 0; i < kCompareWords; ++i) {
    std::uint32_t v = 0;
    std::memcpy(&v, ram.data() + (kResults - kRam) + 4 * i, 4);
    run.memory.push_back(v);
  }
  return run;
}

std::optional<std::string> find_qemu_riscv32() {
  // An empty variable counts as unset and falls through to the PATH search.
  if (const char* configured = std::getenv("TOVASK_QEMU_RISCV32"); configured != nullptr && *configured != '\0') {
    return std::string(configured);
  }
  return tovask::xtensa_test::find_on_path("qemu-system-riscv32");
}

// The ELF is parsed outside the try block, so an unreadable file or a missing `done` symbol throws
// to the caller instead of landing in `error`.
ProgramRun run_in_qemu(const std::string& qemu, const std::string& path) {
  ProgramRun run;
  const RiscvElf image(path);
  const std::uint32_t done = image.symbol("done");
  // One deadline covers the monitor start-up, every poll and the final reads together.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  try {
    // RV32IMC in machine mode only, as the core: no A/F/D, no S/U/H modes.
    Subprocess process({qemu, "-M", "virt", "-bios", "none", "-cpu", "rv32,a=false,f=false,d=false,s=false,u=false,h=false",
                        "-device", "loader,file=" + path + ",cpu-num=0", "-display", "none", "-serial", "null",
                        "-monitor", "stdio", "-nodefaults"});
    // Each monitor answer is read up to the next prompt, so the text returned by command() is
    // exactly that command's output.
    const std::string prompt = "(qemu) ";
    auto command = [&](const std::string& text) -> std::optional<std::string> {
      if (!process.write(text + "\n")) return std::nullopt;
      return process.read_until(prompt, deadline);
    };
    // Consumes the first prompt; without this the first command's read would stop at the greeting
    // instead of at its own answer.
    if (!process.read_until(prompt, deadline)) {
      run.error = "QEMU's monitor did not come up: " + process.pending();
      return run;
    }
    std::string registers;
    // Polls until the pc reads `done`; the register text kept is the same answer that showed the
    // pc there.
    for (;;) {
      std::optional<std::string> answer = command("info registers");
      if (!answer) {
        run.error = "QEMU stopped answering: " + process.pending();
        return run;
      }
      registers = *answer;
      const std::optional<std::uint32_t> pc = monitor_value(registers, "pc");
      if (pc && *pc == done) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        run.error = "QEMU did not reach done (" + hex(done) + "):\n" + registers;
        return run;
      }
      // A short pause between polls keeps the loop from flooding the monitor with commands.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // x0 is not read; run.x[0] stays 0 from the array's zero initialization.
    for (unsigned i = 1; i < 32; ++i) {
      const std::string name = "x" + std::to_string(i) + "/";
      // Searches for " x<i>/" to find the register's full label, e.g. "x10/a0", since the part
      // after the slash varies by register.
      const std::size_t at = registers.find(" " + name);
      // The label ends at the next space or tab, and that whole label is handed to monitor_value
      // so it matches exactly.
      const std::size_t end = at == std::string::npos ? at : registers.find_first_of(" \t", at + 1);
      const std::optional<std::uint32_t> value =
          end == std::string::npos ? std::nullopt : monitor_value(registers, registers.substr(at + 1, end - at - 1));
      if (!value) {
        run.error = "no " + name + " in QEMU's register dump";
        return run;
      }
      run.x[i] = *value;
    }
    const std::optional<std::string> memory =
        command("xp /" + std::to_string(kCompareWords) + "wx " + hex(kResults));
    if (!memory) {
      run.error = "QEMU did not answer the memory read";
      return run;
    }
    // The dump must yield exactly the 323 words the core path collects, or the run is reported as
    // failed.
    run.memory = tovask::xtensa_test::monitor_words(*memory);
    if (run.memory.size() != kCompareWords) {
      run.error = "QEMU returned " + std::to_string(run.memory.size()) + " words: " + *memory;
      return run;
    }
    // Asks QEMU to exit and waits at most half a second, without checking how it exited.
    process.write("quit\n");
    process.wait(std::chrono::steady_clock::now() + std::chrono::milliseconds(500));
    run.reached = true;
  } catch (const std::exception& e) {
    // Failures inside the block, e.g. from the subprocess, end up as the error text.
    run.error = e.what();
  }
  return run;
}

}  // namespace tovask::riscv_test
