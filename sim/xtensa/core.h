#pragma once
// An Xtensa core, instruction by instruction: the lx106 of the ESP8266 (call0 only, traps on
// unaligned access) or the LX6 of the ESP32 (64 windowed registers, the options its ROM code
// uses). It knows no chip: memory comes as mapped regions plus a bus for everything else, and
// the board serves ROM functions through intercepts at their addresses.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tovask::xtensa {

// Exception causes (EXCCAUSE values) the core and the bus raise.
enum Cause : std::uint32_t {
  CAUSE_ILLEGAL = 0,
  CAUSE_SYSCALL = 1,
  CAUSE_FETCH_ERROR = 2,
  CAUSE_LOAD_STORE_ERROR = 3,
  CAUSE_LEVEL1_INTERRUPT = 4,
  CAUSE_ALLOCA = 5,
  CAUSE_DIVIDE_BY_ZERO = 6,
  CAUSE_ALIGNMENT = 9,
  CAUSE_FETCH_PROHIBITED = 20,
  CAUSE_LOAD_PROHIBITED = 28,
  CAUSE_STORE_PROHIBITED = 29,
};

struct CoreConfig {
  const char* name;          // "lx106", "esp32"
  bool windowed;             // 64 physical ARs, CALL4/8/12, ENTRY, RETW, MOVSP, ROTW, L32E/S32E
  bool lx6_options;          // LOOP*, MIN/MAX*, SEXT, CLAMPS, QUO*/REM*, MULUH/MULSH, S32C1I...
  bool unaligned_traps;      // LoadStoreAlignment on any misaligned 16/32-bit access (lx106)
  bool litbase;              // extended L32R (lx106)
  std::uint32_t reset_vecbase;
  std::uint32_t kernel_vector;  // offsets from VECBASE
  std::uint32_t user_vector;
  std::uint32_t double_vector;
  unsigned excm_level;

  static CoreConfig lx106();
  static CoreConfig esp32();
};

// One memory region the core reaches directly (RAM). Accesses outside every region go to the
// bus. Instruction fetch is allowed only from executable regions (and intercepts).
struct Region {
  std::uint32_t base = 0;
  std::uint32_t size = 0;          // bytes, a multiple of 4
  std::uint8_t* host = nullptr;    // size bytes, owned by the caller, little-endian contents
  bool executable = false;
  bool word_only = false;          // 8/16-bit loads and stores raise LoadStoreError (IRAM)
  bool writable = true;            // stores raise LoadStoreError when false (ROM)
};

// Everything outside the regions: peripherals. `size` is 1, 2 or 4; addresses are as the
// program gave them. Return false to raise `cause` (e.g. CAUSE_LOAD_STORE_ERROR).
class Bus {
 public:
  virtual ~Bus() = default;
  virtual bool load(std::uint32_t addr, unsigned size, std::uint32_t& value, std::uint32_t& cause) = 0;
  virtual bool store(std::uint32_t addr, unsigned size, std::uint32_t value, std::uint32_t& cause) = 0;
};

// Why run() returned.
enum class Stop {
  budget,      // the cycle budget ran out; call run() again
  exception,   // an exception whose vector is not executable memory: see exception_*()
  halted,      // an intercept or the owner called halt()
  waiti,       // WAITI with no interrupt that can wake the core
};

class Core;
// Served at an address instead of fetching code there (ROM functions). The handler does the
// work and leaves the core at the return address (return_call0 / return_windowed), or halts.
using Intercept = std::function<void(Core&)>;

class Core {
 public:
  Core(const CoreConfig& config, Bus& bus);

  const CoreConfig& config() const { return _config; }

  // Regions must not overlap; mapping invalidates cached decodes of that range.
  void map(const Region& region);
  // The host changed memory of an executable region behind the core's back (RAM download).
  void invalidate(std::uint32_t addr, std::uint32_t size);
  void intercept(std::uint32_t addr, Intercept handler);

  // Power-on state: PS 0x1F, VECBASE the reset value, WINDOWBASE 0, WINDOWSTART 1, CCOUNT 0.
  void reset();

  // Executes until `cycles` more cycles have passed or something stops the core.
  Stop run(std::uint64_t cycles);
  void halt(std::string why);
  const std::string& halt_reason() const { return _halt_reason; }

  // Registers. a(i) is the logical register of the current window.
  std::uint32_t a(unsigned i) const;
  void set_a(unsigned i, std::uint32_t value);
  std::uint32_t pc() const { return _pc; }
  void set_pc(std::uint32_t pc) { _pc = pc; }
  // Special registers by number (RSR/WSR numbering); false for one the core lacks.
  bool read_sr(unsigned sr, std::uint32_t& value) const;
  bool write_sr(unsigned sr, std::uint32_t value);
  std::uint32_t ps() const { return _ps; }
  std::uint64_t cycles() const { return _cycles; }
  // Time spent outside instructions (ROM functions, waits) counts as cycles too.
  void add_cycles(std::uint64_t cycles) { _cycles += cycles; }
  std::uint64_t instructions() const { return _instructions; }
  // Raise / clear an external interrupt line (INTERRUPT bit).
  void set_interrupt(unsigned bit, bool level);

  // ROM-function helpers for intercepts. Arguments as the calling convention places them:
  // call0: a2, a3, ...; windowed (CALLn with n = PS.CALLINC): the caller's a(4n+2), ...
  std::uint32_t call0_arg(unsigned i) const { return a(2 + i); }
  std::uint32_t windowed_arg(unsigned i) const;
  // Return from a call0 function: a2 = value, PC = a0; the caller-saved a3..a11 are
  // overwritten with a marker, as real code would leave them changed.
  void return_call0(std::uint32_t value);
  // Return as ENTRY + RETW would: the caller's a(4n+2) = value, PC = PC[31:30] | a(4n)[29:0];
  // the callee's other registers (the caller's a(4n)..a(4n+7) except the result) get a marker.
  // Halts with a reason when CALLINC is 0, PS.WOE is 0 or PS.EXCM is 1 (a RETW would fail).
  void return_windowed(std::uint32_t value);

  // After Stop::exception.
  std::uint32_t exception_cause() const { return _exc_cause; }
  std::uint32_t exception_pc() const { return _exc_pc; }
  std::uint32_t exception_vaddr() const { return _exc_vaddr; }

  // The last executed instruction addresses, oldest first (for crash reports).
  std::vector<std::uint32_t> recent_pcs() const;
  // Reads code bytes for the disassembler (false where nothing is mapped).
  bool peek(std::uint32_t addr, std::uint8_t* out, unsigned n) const;
  // "a0=... a1=..." and the special registers, for crash reports.
  std::string register_dump() const;

 private:
  // Implementation detail; see core.cpp.
  CoreConfig _config;
  Bus& _bus;
  std::uint32_t _pc = 0;
  std::uint32_t _ps = 0x1F;
  std::uint64_t _cycles = 0;
  std::uint64_t _instructions = 0;
  std::string _halt_reason;
  std::uint32_t _exc_cause = 0, _exc_pc = 0, _exc_vaddr = 0;
};

}  // namespace tovask::xtensa
