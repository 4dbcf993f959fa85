#pragma once
// An RV32IMC core with Zicsr and Zifencei, machine mode only, instruction by instruction: the
// CPU of the ESP32-C3. It knows no chip: memory comes as mapped regions plus a bus for
// everything else, and the board serves ROM functions through intercepts at their addresses.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tovask::riscv {

// Exception causes (mcause values) the core and the bus raise.
enum Cause : std::uint32_t {
  CAUSE_MISALIGNED_FETCH = 0,
  CAUSE_FETCH_ACCESS = 1,
  CAUSE_ILLEGAL_INSTRUCTION = 2,
  CAUSE_BREAKPOINT = 3,
  CAUSE_MISALIGNED_LOAD = 4,
  CAUSE_LOAD_ACCESS = 5,
  CAUSE_MISALIGNED_STORE = 6,
  CAUSE_STORE_ACCESS = 7,
  CAUSE_ECALL_FROM_M = 11,
};

// "illegal instruction", "load access fault", ... for reports; "cause N" for other values.
std::string cause_name(std::uint32_t cause);

struct CoreConfig {
  const char* name;             // "esp32c3"
  bool misaligned_traps;        // a misaligned load/store raises cause 4/6 (else done byte by byte)
  std::uint32_t misa;           // what misa reads
  std::uint32_t mhartid;
  std::uint32_t reset_pc;

  // The ESP32-C3: RV32IMC, misaligned accesses trap, one hart.
  static CoreConfig esp32c3();
};

// One memory region the core reaches directly (RAM, ROM). Accesses outside every region go to
// the bus. Instruction fetch is allowed only from executable regions (and intercepts).
struct Region {
  std::uint32_t base = 0;
  std::uint32_t size = 0;        // bytes, a multiple of 4
  std::uint8_t* host = nullptr;  // size bytes, owned by the caller, little-endian contents
  bool executable = false;
  bool writable = true;          // stores raise a store access fault when false (ROM)
  // The same bytes are also mapped, executable, at this address (one SRAM on the data and
  // the instruction bus): a store through this region drops what was decoded there (0: none).
  std::uint32_t code_alias = 0;
};

// Everything outside the regions: peripherals. `size` is 1, 2 or 4; addresses are aligned
// when the core traps misaligned accesses. Return false to raise `cause` (preset to the
// load or store access fault).
class Bus {
 public:
  virtual ~Bus() = default;
  virtual bool load(std::uint32_t addr, unsigned size, std::uint32_t& value, std::uint32_t& cause) = 0;
  virtual bool store(std::uint32_t addr, unsigned size, std::uint32_t value, std::uint32_t& cause) = 0;
};

// Why run() returned.
enum class Stop {
  budget,     // the cycle budget ran out; call run() again
  exception,  // a trap with no handler in mtvec: see exception_*() and crash_report()
  halted,     // an intercept or the owner called halt()
  wfi,        // WFI, and no interrupt is modelled that could wake the core
};

class Core;
// Served at an address instead of fetching code there (ROM functions). The handler does the
// work and leaves the core at the return address (return_from_call, set_pc), or halts.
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
  // The host changed memory of an executable region behind the core's back (RAM download,
  // or a store through another address that aliases it). FENCE.I drops every cached decode.
  void invalidate(std::uint32_t addr, std::uint32_t size);
  // An empty handler removes the intercept. The handler must move the PC or halt; one that
  // does neither halts the core with a reason.
  void intercept(std::uint32_t addr, Intercept handler);

  // Power-on state: x1..x31 0, PC the reset address, mstatus.MPP = M, counters 0.
  void reset();

  // Executes until `cycles` more cycles have passed or something stops the core.
  // Timing: 1 cycle per instruction, 1 more for a load, 2 more for a taken branch or a jump;
  // an intercept costs 1 plus its add_cycles(). A halt() from an intercept or a bus access
  // made during run() ends it with Stop::halted.
  //
  // A trap sets mepc/mcause/mtval and mstatus (MPIE = MIE, MIE = 0) and continues at the
  // mtvec base when mtvec is not 0 and there is code or an intercept there; otherwise run()
  // returns Stop::exception with the PC left at the faulting instruction. Fetching where no
  // executable region and no intercept is raises an instruction access fault (mtval = PC).
  Stop run(std::uint64_t cycles);
  void halt(std::string why);
  const std::string& halt_reason() const { return _halt_reason; }

  // Registers: x(0) is always 0, writes to it are dropped.
  std::uint32_t x(unsigned i) const { return _x[i & 31]; }
  void set_x(unsigned i, std::uint32_t value);
  std::uint32_t pc() const { return _pc; }
  void set_pc(std::uint32_t pc) { _pc = pc; }
  // CSRs by number, as CSRRW/CSRRS would see them; false for one the core lacks (reads) or
  // one that is read-only (writes).
  bool read_csr(unsigned csr, std::uint32_t& value) const;
  bool write_csr(unsigned csr, std::uint32_t value);
  std::uint64_t cycles() const { return _cycles; }
  // Time spent outside instructions (ROM functions) counts as cycles too.
  void add_cycles(std::uint64_t cycles) { _cycles += cycles; }
  std::uint64_t instructions() const { return _instructions; }
  // Stores that changed what RAM held, apart from the frames around the stack pointer: a
  // loop that makes none is doing no work.
  std::uint64_t memory_changes() const { return _memory_changes; }

  // ROM-function helpers for intercepts, as the ilp32 calling convention places things:
  // arguments in a0..a7, the result in a0, the return address in ra.
  std::uint32_t arg(unsigned i) const { return _x[10 + (i & 7)]; }
  // a0 = value, PC = ra; the other caller-saved registers (t0..t6, a1..a7) get a marker, as
  // a real callee would leave them changed.
  void return_from_call(std::uint32_t value);

  // After Stop::exception.
  std::uint32_t exception_cause() const { return _exc_cause; }
  std::uint32_t exception_pc() const { return _exc_pc; }
  std::uint32_t exception_tval() const { return _exc_tval; }

  // The last executed instruction addresses, oldest first (for crash reports).
  std::vector<std::uint32_t> recent_pcs() const;
  // Reads code bytes for the disassembler (false where nothing is mapped).
  bool peek(std::uint32_t addr, std::uint8_t* out, unsigned n) const;
  // "pc=... ra=... sp=..." and the trap CSRs.
  std::string register_dump() const;
  // After Stop::exception: the cause and PC, the registers, and the recent instructions
  // disassembled.
  std::string crash_report() const;

 private:
  // Implementation detail; the members live in core.cpp and the files named beside them.
  struct RegionState;
  struct Instructions;  // instructions.h: one handler per instruction, for the run loop

  // core.cpp
  static RegionState* empty_region();
  RegionState* find_region(std::uint32_t addr);
  const RegionState* find_region(std::uint32_t addr) const;
  RegionState* find_exec(std::uint32_t addr);
  void drop_decodes(std::uint32_t addr, std::uint32_t size);
  void drop_all_decodes();
  bool executable_at(std::uint32_t addr) const;
  void request_event() { _next_event = 0; }

  // executor.cpp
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
  void count_change(std::uint32_t addr);
  // A store changed bytes of a region that is also mapped as code elsewhere.
  void drop_alias_decodes(const RegionState& region, std::uint32_t addr, std::uint32_t size);
  // Code at [addr, addr + length) of an executable region was decoded: stores through a data
  // alias of those bytes leave the fast path.
  void note_decoded(std::uint32_t addr, unsigned length);

  // exceptions.cpp
  void trap(std::uint32_t cause, std::uint32_t epc, std::uint32_t tval);
  void mret();

  CoreConfig _config;
  Bus& _bus;
  // x0..x31, and a slot that instructions with rd = x0 write into (so x0 stays 0 for free).
  std::array<std::uint32_t, 33> _x{};
  std::uint32_t _pc = 0;
  std::uint64_t _cycles = 0;
  std::uint64_t _instructions = 0;
  std::uint64_t _memory_changes = 0;
  static constexpr std::uint32_t STACK_CHURN_BELOW = 1024, STACK_CHURN_ABOVE = 64;
  std::string _halt_reason;
  std::uint32_t _exc_cause = 0, _exc_pc = 0, _exc_tval = 0;

  // Machine-mode CSRs; mcycle and minstret are the counters above plus what writes set.
  std::uint32_t _mstatus = 0, _mie = 0, _mip = 0, _mtvec = 0, _mscratch = 0;
  std::uint32_t _mepc = 0, _mcause = 0, _mtval = 0;
  std::uint64_t _mcycle_adjust = 0, _minstret_adjust = 0;

  // Memory.
  std::vector<std::unique_ptr<RegionState>> _regions;
  std::vector<RegionState*> _exec_regions;
  RegionState* _data_hint = nullptr;
  RegionState* _exec_hint = nullptr;
  bool _code_aliases = false;  // some region has a code_alias
  std::unordered_map<std::uint32_t, std::shared_ptr<Intercept>> _intercepts;

  // Run state.
  std::uint64_t _next_event = 0;  // cycles at which the run loop must look at the budget
  std::uint64_t _budget_end = 0;
  bool _stop_pending = false;
  Stop _stop_reason = Stop::budget;
  std::array<std::uint32_t, 16> _recent{};
  std::uint64_t _recent_count = 0;
};

}  // namespace tovask::riscv
