#pragma once
// The mask-ROM functions a program on the emulated chip may call, served at their addresses
// with the chip's calling convention (call0 on the ESP8266, windowed CALLn on the ESP32, ilp32
// on the ESP32-C3; the program's core places arguments and results):
// SPI flash read, write and erase on the board's flash chip with the ROM's own checks
// (alignment, the flash geometry it was given, an attached flash), the geometry set-up,
// delays, the watchdog and the reset. Each call costs the time the real one would take.
// A call to any other ROM address is not served and crashes the emulated chip.

#include <cstdint>
#include <string_view>

#include "sim/chip_memory.h"
#include "sim/chip_profile.h"
#include "sim/flash_chip.h"
#include "sim/program_core.h"

namespace tovask::sim {

class RomFunctions {
 public:
  class Hooks {
   public:
    virtual ~Hooks() = default;
    // A call the real ROM would not have served as the program meant ("rom-misuse",
    // "flash-not-attached", "rom-ram-write").
    virtual void rom_fault(std::string_view what, std::uint32_t detail) = 0;
  };

  RomFunctions(const CoreModel& model, FlashChip& flash, ChipMemory& memory, std::uint64_t clock_hz, Hooks& hooks);

  // Places every served function on the core.
  void install(ProgramCore& core);
  // The state the ROM loader leaves: its default geometry, the flash attached or not.
  void reset();

  // The reason a halted core gives after the program called the ROM's reset.
  static constexpr std::string_view SOFTWARE_RESET = "software reset";

 private:
  struct Geometry {
    std::uint32_t id, size, block, sector, page, status_mask;
  };
  enum : std::uint32_t { OK = 0, ERR = 1 };

  void _serve(ProgramCore& core, const RomFunction& function);
  std::uint32_t _read(ProgramCore& core, std::uint32_t addr, std::uint32_t dst, std::uint32_t len);
  std::uint32_t _write(ProgramCore& core, std::uint32_t addr, std::uint32_t src, std::uint32_t len);
  std::uint32_t _erase(ProgramCore& core, std::uint32_t index, std::uint32_t unit, double seconds);
  bool _flash_usable();
  bool _aligned(std::uint32_t addr, std::uint32_t buffer, std::uint32_t len);
  bool _ram_buffer(std::uint32_t buffer, std::uint32_t len);
  void _store_geometry();
  void _spend(ProgramCore& core, double seconds) const;
  // The ROM's flash functions first wait until the flash is no longer busy with an erase the
  // program started by command.
  void _wait_idle(ProgramCore& core) const;

  const CoreModel& _model;
  FlashChip& _flash;
  ChipMemory& _memory;
  std::uint64_t _clock_hz;
  Hooks& _hooks;
  Geometry _geometry{};
  bool _attached = false;
};

}  // namespace tovask::sim
