#pragma once
// The CPU a program loaded into the chip's RAM runs on, whatever its instruction set: the
// emulated chip and the ROM functions reach the Xtensa core (ESP8266, ESP32) and the RISC-V
// core (ESP32-C3) through this one interface. Each implementation knows its ISA's calling
// convention, entry state, exception names and disassembly; none knows a chip.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/chip_profile.h"

namespace tovask::sim {

// Memory the core reaches directly. `code_alias`: the same bytes are also mapped, executable,
// at this address (the ESP32-C3's SRAM on its data and its instruction bus); a store through
// this region drops what the core had decoded there (0: none).
struct ProgramRegion {
  std::uint32_t base = 0;
  std::uint32_t size = 0;
  std::uint8_t* host = nullptr;
  bool executable = false;
  bool word_only = false;  // 8/16-bit accesses fault (the Xtensa chips' instruction RAM)
  bool writable = true;
  std::uint32_t code_alias = 0;
};

// Everything outside the mapped regions. False: the access faults (the core raises its ISA's
// bus error for it).
class ProgramBus {
 public:
  virtual ~ProgramBus() = default;
  virtual bool load(std::uint32_t addr, unsigned size, std::uint32_t& value) = 0;
  virtual bool store(std::uint32_t addr, unsigned size, std::uint32_t value) = 0;
};

enum class ProgramStop {
  budget,     // the cycles ran out; run again
  exception,  // a fault with no handler: see fault()
  halted,     // halt() from an intercept or a bus access
  wait,       // the core waits for an interrupt that nothing can raise (WAITI, WFI)
};

// The fault run() stopped at: the ISA's name and number ("LoadStoreError (3)", "illegal
// instruction (2)"), where, and the data or fetch address (0 where the fault has none).
struct ProgramFault {
  std::string cause;
  std::uint32_t pc = 0;
  std::uint32_t address = 0;
};

class ProgramCore {
 public:
  using Intercept = std::function<void(ProgramCore&)>;

  virtual ~ProgramCore() = default;

  virtual void map(const ProgramRegion& region) = 0;
  // The host changed memory behind the core's back (a ROM function filled a buffer).
  virtual void invalidate(std::uint32_t addr, std::uint32_t size) = 0;
  // Served at an address instead of code there (ROM functions): the handler returns through
  // call_return() or halts.
  virtual void intercept(std::uint32_t addr, Intercept handler) = 0;

  // Power-on state, then the state the ROM loader leaves when it jumps to `entry`.
  virtual void enter(std::uint32_t entry, const CoreModel& model) = 0;
  virtual ProgramStop run(std::uint64_t cycles) = 0;
  virtual void halt(std::string why) = 0;
  virtual const std::string& halt_reason() const = 0;
  virtual std::uint32_t pc() const = 0;
  virtual std::uint64_t cycles() const = 0;
  virtual void add_cycles(std::uint64_t cycles) = 0;
  // Stores that changed RAM, apart from the frames around the stack pointer.
  virtual std::uint64_t memory_changes() const = 0;
  // An interrupt line of the CPU (the UART's); a core without the line ignores it.
  virtual void set_interrupt(unsigned line, bool level) = 0;

  // A ROM function's arguments and result, as the chip's ROM calling convention places them.
  virtual std::uint32_t call_arg(unsigned i) const = 0;
  virtual void call_return(std::uint32_t value) = 0;

  // For crash reports.
  virtual ProgramFault fault() const = 0;
  virtual std::string register_dump() const = 0;
  virtual std::vector<std::uint32_t> recent_pcs() const = 0;
  // The instruction at pc ("" where nothing is mapped).
  virtual std::string disassemble_at(std::uint32_t pc) const = 0;
  // Why a ProgramStop::wait stops the program, for its crash report.
  virtual std::string wait_cause() const = 0;
};

// The core for the model's ISA, on `bus`.
std::unique_ptr<ProgramCore> make_program_core(const CoreModel& model, ProgramBus& bus);

}  // namespace tovask::sim
