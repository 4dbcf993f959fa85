#pragma once
// One simulated board: the chip's ROM loader, then the flasher stub once a program loaded
// into RAM is started, on one flash chip, behind the pseudo-terminal link. The host closing
// the port resets the board into its ROM loader.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "sim/board_options.h"
#include "sim/chip_bus.h"
#include "sim/command_log.h"
#include "sim/emulated_chip.h"
#include "sim/fault_injector.h"
#include "sim/flash_chip.h"
#include "sim/pty_link.h"
#include "sim/rom_loader.h"
#include "sim/slip_stream.h"
#include "sim/stub_runner.h"

namespace tovask::sim {

class Board : private StubHost, private EmulatedChip::Host {
 public:
  // Opens the flash image and the log. Throws std::runtime_error naming what failed.
  Board(const BoardOptions& options, PtyLink& link);
  ~Board() override;

  // Serves the host until a stop is requested; every flash change is on disk afterwards.
  void run();

  // One line for people: chip, flash and where to connect.
  std::string describe() const;

 private:
  enum class Mode { rom, stub, halted };

  void _on_bytes(ByteView bytes);
  // The ROM loader (and a halted chip) hear frames: up to the end of the first frame in
  // `bytes`, so a frame that starts a program leaves the rest to the program. Returns the
  // bytes taken.
  std::size_t _to_loader(ByteView bytes);
  // A running program hears every byte as it arrives, garbage and broken frames included,
  // and decodes its own frames. The board only watches the frames go by, for its log and for
  // the faults it is told to inject. Returns the bytes taken: all of them, unless the program
  // stopped or the host reset the chip into its loader on the way.
  std::size_t _to_program(ByteView bytes);
  // The opcode of the request now arriving for the program is known: decides its fate.
  void _program_request_starts(std::uint8_t op);
  void _program_rx(ByteView bytes);
  void _on_frame(const Bytes& frame);
  void _rom_request(const Request& request);
  bool _rate_matches(const std::optional<Request>& request);
  bool _send(Bytes packet);
  void _drive_stub();
  void _apply_stub_requests();
  void _start_stub();
  void _start_chip(std::uint32_t entry, bool booted = false);
  // A reset into run mode: the ROM boots the image in flash, or says why it cannot.
  void _boot(std::string_view why);
  // The host reset the chip into its loader (a SYNC reaching a booted program).
  void _enter_loader();
  // The frame now arriving is the host's SYNC.
  bool _sync_arriving() const;
  void _drive_chip();
  void _halt(std::string_view why);
  void _reset();
  // What every reset does to the chip: the program is gone, and the ROM, the registers and the
  // flash's volatile state start afresh.
  void _reset_chip();
  // Paced boards log what crossed the line and the flash's busy time so far (at each reset,
  // baud change and the stop).
  void _log_totals();
  void _set_baud(std::uint32_t baud);
  std::string_view _mode_name() const;

  void stub_output(ByteView bytes) override;
  void stub_set_baud(std::uint32_t baud) override;
  void stub_jump(std::uint32_t entry) override;
  void stub_run_application() override;
  void stub_delay(std::uint32_t microseconds) override;
  bool stub_ram_write(std::uint32_t addr, ByteView bytes) override;

  void chip_output(ByteView bytes) override;
  void chip_rate(std::uint32_t baud) override { _set_baud(baud); }
  void chip_fault(std::string_view what, std::uint64_t detail) override;
  void chip_unmodelled(std::uint32_t addr) override;
  void chip_crash(const CrashReport& report) override;
  void chip_software_reset() override;

  const BoardOptions& _options;
  const ChipProfile& _profile;
  PtyLink& _link;
  FlashChip _flash;
  ChipBus _bus;
  RomLoader _rom;
  FaultInjector _faults;
  CommandLog _log;
  SlipDecoder _from_host;
  // A request on its way to the program: its first bytes wait until its opcode is known, then
  // it passes, or the board keeps it from the program (it answers a failure on purpose, or
  // falls silent, or the port vanishes, when its end arrives).
  enum class Incoming { opening, passing, failing, silencing, vanishing };
  void _program_request_ends(Incoming fate, const Bytes& frame);
  Incoming _incoming = Incoming::opening;
  Bytes _held;
  SlipDecoder _from_stub;
  std::unique_ptr<StubRunner> _stub;
  std::unique_ptr<EmulatedChip> _chip;
  std::string _chip_stop;
  bool _chip_in_frame = false;  // the program's output is inside a SLIP frame
  bool _chip_frame_empty = true;  // why the chip stopped, applied once its run returns
  Mode _mode = Mode::rom;
  bool _restart_stub = false;
  bool _run_application = false;
  bool _rate_warned = false;
  std::uint64_t _program_frames = 0;  // frames the started program has sent
  // The chip booted from flash (and runs that program, or stays in a failed boot).
  bool _booted = false;
  // A host opening the port boots the board (--boot).
  bool _boot_when_host_opens = false;
};

}  // namespace tovask::sim
