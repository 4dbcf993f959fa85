#pragma once
// An Xtensa core, instruction by instruction: the lx106 of the ESP8266 (call0 only, traps on
// unaligned access) or the LX6 of the ESP32 (64 windowed registers, the options its ROM code
// uses). It knows no chip: memory comes as mapped regions plus a bus for everything else, and
// the board serves ROM functions through intercepts at their addresses.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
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
  // Reported only by Core::exception_cause() (never written to EXCCAUSE) when the vector of
  // an exception that has no EXCCAUSE value is missing.
  CAUSE_WINDOW_OVERFLOW = 0x100,
  CAUSE_WINDOW_UNDERFLOW = 0x101,
  CAUSE_DEBUG = 0x102,           // BREAK / BREAK.N
  CAUSE_HIGH_INTERRUPT = 0x103,  // an interrupt of level 2 or above
};

// "IllegalInstruction", "LoadStoreError", ... for reports; "cause N" for unknown values.
std::string cause_name(std::uint32_t cause);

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
  // Added with the implementation (the fields above keep their meaning):
  unsigned num_aregs;               // physical address registers: 16 or 64
  unsigned nmi_level;               // highest interrupt level, the NMI: 3 (lx106) or 7 (ESP32)
  unsigned debug_level;             // level of the debug exception (BREAK): 2 or 6
  unsigned ccompare_count;          // CCOMPARE0..n-1: 1 or 3
  std::array<std::uint8_t, 3> timer_interrupt;   // INTERRUPT bit raised by CCOMPAREn
  std::array<std::uint8_t, 32> interrupt_level;  // level of each interrupt bit; 0 = no such bit
  std::array<std::uint32_t, 8> level_vector;     // offset from VECBASE of the level-n vector (n >= 2)
  std::uint32_t prid;
  std::uint32_t configid0, configid1;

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
  ~Core();
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  const CoreConfig& config() const { return _config; }

  // Regions must not overlap; mapping invalidates cached decodes of that range.
  void map(const Region& region);
  // The host changed memory of an executable region behind the core's back (RAM download).
  void invalidate(std::uint32_t addr, std::uint32_t size);
  // An empty handler removes the intercept. The handler must move the PC (return_call0,
  // return_windowed, set_pc) or halt; one that does neither halts the core with a reason.
  void intercept(std::uint32_t addr, Intercept handler);

  // Power-on state: PS 0x1F, VECBASE the reset value, WINDOWBASE 0, WINDOWSTART 1, CCOUNT 0.
  void reset();

  // Executes until `cycles` more cycles have passed or something stops the core.
  // Timing: 1 cycle per instruction, 2 more for a taken branch, jump, call or return, 1 more
  // for a load; an intercept costs 1 plus its add_cycles(). A halt() from an intercept or a
  // bus access made during run() ends it with Stop::halted.
  //
  // Exceptions set EPC1/EXCCAUSE/EXCVADDR/PS.EXCM (DEPC when EXCM was set) as the core does,
  // then continue at VECBASE + vector when that address is executable memory or an
  // intercept; otherwise run() returns Stop::exception with the PC left at the faulting
  // instruction (so running on re-executes it, now as a double exception). Fetching where
  // no executable region and no intercept is raises InstructionFetchError (cause 2) with
  // EXCVADDR = PC. Misaligned 32/16-bit accesses on a core without unaligned_traps are done
  // byte by byte, except in word_only regions, where they raise LoadStoreError.
  // Interrupt levels per bit come from CoreConfig::interrupt_level (ESP32: the chip's fixed
  // table, timers 6/15/16 at levels 1/3/5); level 2+ interrupts and BREAK use the level-n
  // vectors with EPCn/EPSn. A BREAK at or above the debug level stops with CAUSE_DEBUG.
  Stop run(std::uint64_t cycles);
  void halt(std::string why);
  const std::string& halt_reason() const { return _halt_reason; }

  // Registers. a(i) is the logical register of the current window.
  std::uint32_t a(unsigned i) const;
  void set_a(unsigned i, std::uint32_t value);
  std::uint32_t pc() const { return _pc; }
  void set_pc(std::uint32_t pc) {
    _pc = pc;
    _waiting = false;
  }
  // Special registers by number (RSR/WSR numbering); false for one the core lacks.
  bool read_sr(unsigned sr, std::uint32_t& value) const;
  bool write_sr(unsigned sr, std::uint32_t value);
  std::uint32_t ps() const { return _ps; }
  std::uint64_t cycles() const { return _cycles; }
  // Time spent outside instructions (ROM functions, waits) counts as cycles too.
  void add_cycles(std::uint64_t cycles) { _cycles += cycles; }
  std::uint64_t instructions() const { return _instructions; }
  // Stores that changed what RAM held, apart from the frames around the stack pointer: a
  // loop that makes none is doing no work.
  std::uint64_t memory_changes() const { return _memory_changes; }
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

  // After Stop::exception. Window overflow/underflow, BREAK and level-2+ interrupts have no
  // EXCCAUSE: their missing vectors report CAUSE_WINDOW_OVERFLOW ... CAUSE_HIGH_INTERRUPT.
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
  // Implementation detail; the members live in core.cpp and the files named beside them.
  struct RegionState;
  struct Pending;
  struct Instructions;  // instructions.h: one handler per instruction, for the run loop

  // core.cpp
  static RegionState* empty_region();
  RegionState* find_region(std::uint32_t addr);
  const RegionState* find_region(std::uint32_t addr) const;
  RegionState* find_exec(std::uint32_t addr);
  void drop_decodes(std::uint32_t addr, std::uint32_t size);
  bool executable_at(std::uint32_t addr) const;
  std::uint32_t& reg(unsigned i) { return _ar[(_wb4 + i) & _ar_mask]; }
  std::uint32_t reg(unsigned i) const { return _ar[(_wb4 + i) & _ar_mask]; }
  void set_ps(std::uint32_t value);
  void window_changed();
  void request_event() { _next_event = 0; }

  // executor.cpp
  bool service_event(Stop& stop);
  const struct Decoded& decode_at(RegionState& region, std::uint32_t offset);
  void run_outside(std::uint32_t pc);
  void run_intercept(std::uint32_t pc);

  // memory.cpp
  bool load(std::uint32_t addr, unsigned size, std::uint32_t& value);
  bool store(std::uint32_t addr, unsigned size, std::uint32_t value);
  bool load_slow(std::uint32_t addr, unsigned size, std::uint32_t& value);
  bool store_slow(std::uint32_t addr, unsigned size, std::uint32_t value);
  bool load_byte_any(std::uint32_t addr, std::uint32_t& value);
  bool store_byte_any(std::uint32_t addr, std::uint32_t value);

  // exceptions.cpp
  void exception(std::uint32_t cause, std::uint32_t epc, bool has_vaddr = false, std::uint32_t vaddr = 0);
  void enter_vector(std::uint32_t vector, std::uint32_t cause, std::uint32_t epc, std::uint32_t vaddr);
  void stop_on_exception(std::uint32_t cause, std::uint32_t epc, std::uint32_t vaddr);
  void take_level(unsigned level, std::uint32_t epc, std::uint32_t report_cause);
  bool take_pending_interrupt(std::uint32_t epc);
  bool interrupt_can_wake() const;
  void debug_exception(std::uint32_t epc, std::uint32_t debugcause_bit);

  // timers.cpp
  std::uint32_t ccount() const { return static_cast<std::uint32_t>(_cycles) + _ccount_adjust; }
  void reschedule_timers();
  void fire_timers();

  // windows.cpp
  unsigned window_limit() const;
  void window_overflow(std::uint32_t pc);
  void window_underflow(std::uint32_t pc, unsigned n, unsigned new_wb);
  bool do_entry(std::uint32_t pc, unsigned s, std::uint32_t frame);
  bool do_retw(std::uint32_t pc);
  bool do_movsp(std::uint32_t pc, unsigned t, unsigned s);

  // sr_access.cpp
  std::uint32_t valid_interrupt_bits() const;

  CoreConfig _config;
  Bus& _bus;
  std::uint32_t _pc = 0;
  std::uint32_t _ps = 0x1F;
  std::uint64_t _cycles = 0;
  std::uint64_t _instructions = 0;
  std::uint64_t _memory_changes = 0;
  static constexpr std::uint32_t STACK_CHURN_BELOW = 1024, STACK_CHURN_ABOVE = 64;
  void count_change(std::uint32_t addr);
  std::string _halt_reason;
  std::uint32_t _exc_cause = 0, _exc_pc = 0, _exc_vaddr = 0;

  // Address registers and the window.
  std::array<std::uint32_t, 64> _ar{};
  unsigned _ar_mask = 15;
  unsigned _wb4 = 0;                 // WINDOWBASE * 4
  std::uint32_t _windowbase = 0, _windowstart = 1;
  unsigned _win_limit = 3;           // highest register group an instruction may name

  // Special registers.
  std::uint32_t _sar = 0, _litbase = 0, _vecbase = 0, _depc = 0, _exccause = 0, _excvaddr = 0;
  std::array<std::uint32_t, 8> _epc{}, _eps{}, _excsave{};
  std::uint32_t _interrupt = 0, _intenable = 0, _debugcause = 0;
  std::array<std::uint32_t, 3> _ccompare{};
  std::array<std::uint64_t, 3> _timer_at{};
  std::uint32_t _ccount_adjust = 0;
  std::uint32_t _icount = 0, _icountlevel = 0, _ibreakenable = 0, _ddr = 0, _mmid = 0, _atomctl = 0;
  std::array<std::uint32_t, 2> _ibreaka{}, _dbreaka{}, _dbreakc{};
  std::array<std::uint32_t, 4> _misc{};
  std::uint32_t _cpenable = 0, _scompare1 = 0, _br = 0;
  std::uint32_t _lbeg = 0, _lend = 0, _lcount = 0;

  // Memory.
  std::vector<std::unique_ptr<RegionState>> _regions;
  std::vector<RegionState*> _exec_regions;
  RegionState* _data_hint = nullptr;
  RegionState* _exec_hint = nullptr;
  std::unordered_map<std::uint32_t, std::shared_ptr<Intercept>> _intercepts;

  // Run state.
  std::uint64_t _next_event = 0;     // cycles at which service_event() must look
  std::uint64_t _budget_end = 0;
  bool _stop_pending = false;
  Stop _stop_reason = Stop::budget;
  bool _waiting = false;             // inside WAITI
  std::array<std::uint32_t, 16> _recent{};
  std::uint64_t _recent_count = 0;
};

}  // namespace tovask::xtensa
