#pragma once
// The chip running a program loaded into its RAM: an emulated core (Xtensa or RISC-V, as the
// chip's model says) on the chip's RAM,
// UART0, the rest of its registers (through the chip bus) and its ROM functions. The board
// feeds it the host's bytes and runs it in slices; what the program transmits, the rate it
// sets, anything it does that a real chip would punish and a crash come back through Host.

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/common/bytes.h"
#include "sim/chip_bus.h"
#include "sim/chip_profile.h"
#include "sim/flash_chip.h"
#include "sim/rom_functions.h"
#include "sim/uart_model.h"
#include "sim/program_core.h"

namespace tovask::sim {

// What the board logs when the program crashes.
struct CrashReport {
  std::string cause;        // e.g. "LoadStoreError (3)", "illegal instruction (2)"
  std::uint32_t pc = 0;
  std::string instruction;  // disassembly at the PC ("" where nothing is mapped)
  std::uint32_t address = 0;  // the faulting data or fetch address
  std::string registers;
  std::vector<std::string> recent;  // last instructions, "40100010: l32i.n a2, a1, 0"
  std::string summary;      // one line for people
};

class EmulatedChip : private ProgramBus, private UartModel::Hooks, private RomFunctions::Hooks {
 public:
  class Host {
   public:
    virtual ~Host() = default;
    virtual void chip_output(ByteView bytes) = 0;
    virtual void chip_rate(std::uint32_t baud) = 0;
    // Something a real chip would get wrong or punish; the name is the log event.
    virtual void chip_fault(std::string_view what, std::uint64_t detail) = 0;
    // First access to a register the board does not model.
    virtual void chip_unmodelled(std::uint32_t addr) = 0;
    virtual void chip_crash(const CrashReport& report) = 0;
    // The program reset the chip (to start the application).
    virtual void chip_software_reset() = 0;
  };

  EmulatedChip(const ChipProfile& profile, ChipBus& bus, FlashChip& flash, unsigned xtal_mhz, Host& host);
  ~EmulatedChip() override;
  EmulatedChip(const EmulatedChip&) = delete;
  EmulatedChip& operator=(const EmulatedChip&) = delete;

  // Starts the program at `entry` as the ROM loader does, the line at `baud`.
  void start(std::uint32_t entry, std::uint32_t baud);
  // Lets the program read (and run from) flash through a window, as the cache shows it.
  void map_flash(const FlashWindow& window);
  // Bytes from the host, arriving from now on at the line rate.
  void rx(ByteView bytes);
  // Runs the core for a while (bounded in host time). True when it has more to do at once;
  // false when the program waits for the host, or the chip stopped.
  bool poll();
  bool busy() const { return !_idle && !_stopped; }
  // Paced: the core's time follows wall time from start() on. It never runs ahead (poll()
  // returns false while it is ahead; ahead_seconds() says for how long), host bytes arrive
  // at the wall time they came in, and an idle program's time catches up with the wall.
  // Unpaced, the core runs as fast as it can and host bytes arrive from the core's now.
  void set_paced(bool paced) { _paced = paced; }
  double ahead_seconds() const;

 private:
  bool load(std::uint32_t addr, unsigned size, std::uint32_t& value) override;
  bool store(std::uint32_t addr, unsigned size, std::uint32_t value) override;
  void uart_output(ByteView bytes) override { _host.chip_output(bytes); }
  void uart_rate(std::uint32_t baud) override { _host.chip_rate(baud); }
  void uart_fault(std::string_view what, std::uint64_t count) override { _host.chip_fault(what, count); }
  void rom_fault(std::string_view what, std::uint32_t detail) override { _host.chip_fault(what, detail); }

  void _map_memory();
  const RomRamRange* _rom_ram(std::uint32_t addr);
  // The instruction and address of a store the board stopped the program at (0: none).
  struct HaltedAt {
    std::uint32_t pc = 0, address = 0;
  } _halted_at;
  bool _peripheral(std::uint32_t addr) const;
  void _after_uart_access();
  void _drain_uart();
  // summary: "" for the usual one from the cause and the place.
  void _crash(std::string cause, std::uint32_t pc, std::uint32_t address, std::string summary = "");
  // Chip time in seconds from the core's cycle count: the one clock the SPI controller and
  // the flash also read.
  double _seconds() const;
  std::uint64_t _wall_cycles() const;
  std::uint64_t _max_ahead_cycles() const;

  const CoreModel& _model;
  ChipBus& _bus;
  FlashChip& _flash;
  Host& _host;
  std::uint64_t _clock_hz;
  std::unique_ptr<ProgramCore> _program_core;
  ProgramCore& _core;
  UartModel _uart;
  RomFunctions _rom;
  std::set<std::uint32_t> _unmodelled_seen;
  bool _idle = false;
  bool _stopped = false;
  bool _paced = false;
  std::chrono::steady_clock::time_point _wall_origin{};
  std::uint64_t _cycle_origin = 0;
  std::uint64_t _last_uart_load = 0;
  std::uint64_t _last_poll_changes = 0;  // the core's memory_changes() at the last UART read
};

}  // namespace tovask::sim
