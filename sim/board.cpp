/*
 * Simulates a board behind a pseudo-terminal in one of three modes: the ROM loader, a program, or
 * halted. In loader mode, _rom answers whole decoded requests; the program is either the
 * host-compiled stub or an emulated chip, and it reads raw bytes. run waits on the link, resets on
 * hang-up and routes received bytes by mode. In program mode the bytes are also decoded as SLIP,
 * only to spot a SYNC that resets into the loader and to apply injected faults per request. Loader
 * answers, stub frames and injected failures all leave through _send. Callbacks that restart, boot
 * or stop only set flags, which the drive loops act on after each poll.
 */
#include "sim/board.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "protocol/loader_protocol.h"
#include "sim/stop_signal.h"

namespace tovask::sim {

namespace {

// The ROM loader listens at this rate after every reset into it; a SYNC at another rate may move
// it (see _rate_matches).
constexpr std::uint32_t ROM_BAUD = 115200;
constexpr std::uint8_t SYNC_OP = LOADER_OP_SYNC;
constexpr std::size_t STUB_STATUS_BYTES = LOADER_STUB_STATUS_SIZE;
// Direction, opcode, data length and checksum.
constexpr std::size_t REQUEST_HEADER_BYTES = 8;
// Error code of an answer failed on purpose (--fault fail:OPCODE): the ROMs' "cannot do
// that now", which no stub answer uses, so a test can tell it apart.
constexpr std::uint8_t INJECTED_ERROR = static_cast<std::uint8_t>(RomError::failed);
// A UART still understands a sender whose rate is off by a few percent.
constexpr double BAUD_TOLERANCE = 0.03;
// How long run waits for input on one pass: long when nothing is pending, short while the
// host-side stub is busy.
constexpr double IDLE_WAIT_S = 0.5;
constexpr double BUSY_WAIT_S = 0.05;
// Caps one stub delay on a paced link: a request for 5,000,000 µs waits 1 s.
constexpr double MAX_STUB_DELAY_S = 1.0;

// Without a flash path the FlashChip gets nullptr as its store, and describe() reports the flash
// as in memory.
std::unique_ptr<FlashStore> open_store(const BoardOptions& options) {
  if (!options.flash_path) return nullptr;
  return std::make_unique<FlashStore>(*options.flash_path, options.flash_size);
}

// Whole megabytes from 1 MiB up, otherwise kilobytes, both rounded down: 1572864 gives 1MB, 524288
// gives 512KB.
std::string size_text(std::size_t bytes) {
  return bytes >= (1u << 20) ? std::to_string(bytes >> 20) + "MB" : std::to_string(bytes >> 10) + "KB";
}

}  // namespace

// The failing flash areas are set before any request can reach the flash.
Board::Board(const BoardOptions& options, PtyLink& link)
    : _options(options),
      _profile(chip_profile(options.chip)),
      _link(link),
      _flash(options.flash_size, options.effective_jedec_id(), open_store(options)),
      _bus(_profile, options.effective_fuses(), _flash),
      _rom(_profile, _bus, _flash),
      _faults(options.faults),
      _log(options.log_path) {
  _flash.set_failing(options.failing_flash);
}

Board::~Board() = default;

// One line such as "<chip> board, 4MB flash (JEDEC id 0x1640ef), image /tmp/flash.bin, paced".
std::string Board::describe() const {
  char id[16];
  std::snprintf(id, sizeof id, "0x%06x", _flash.jedec_id());
  std::string text = std::string(_profile.name) + " board, " + size_text(_flash.size()) + " flash (JEDEC id " + id +
                     "), " + (_options.flash_path ? "image " + *_options.flash_path : std::string("flash in memory"));
  if (_options.pace) text += ", paced";
  if (_options.silent) text += ", silent";
  return text;
}

// Each pass either handles a hang-up or waits for input, routes it, then polls the program; flash
// is committed once more on the way out.
void Board::run() {
  _log.event("start");
  _boot_when_host_opens = _options.boot;
  while (!stop_requested()) {
    // After a hang-up the board starts over as if powered up, so the next host finds the ROM
    // loader and, when configured, a fresh boot.
    if (_link.hung_up()) {
      _reset();
      if (!_link.wait_for_host()) break;
      continue;
    }
    if (_boot_when_host_opens && _link.host_present()) {
      _boot_when_host_opens = false;
      _boot("reset");
    }
    double wait = _stub && _stub->busy() ? BUSY_WAIT_S : IDLE_WAIT_S;
    // While the emulated chip runs, the wait is its ahead_seconds, so the loop comes back in time
    // to poll it.
    if (_chip && _chip->busy()) wait = _chip->ahead_seconds();
    auto event = _link.wait(wait);
    if (event == PtyLink::Event::stop) break;
    if (event == PtyLink::Event::data) {
      Bytes bytes = _link.read();
      if (!bytes.empty()) _on_bytes(bytes);
    }
    // Polled on every pass, timeouts included, so a program with work left keeps running without
    // input.
    _drive_stub();
  }
  _flash.commit();
  _log_totals();
  _log.event("stop");
}

// Fault injection may cut the input short: only the first `heard` bytes are routed, and the rest
// are lost.
void Board::_on_bytes(ByteView bytes) {
  bool was_silenced = _faults.silenced();
  std::size_t heard = _faults.admit_received(bytes.size());
  if (!was_silenced && _faults.silenced()) _log.event("silenced");
  bytes = bytes.first(heard);
  // _to_loader returns after each frame, and _to_program returns after a mode change, so the
  // remaining bytes are routed again under the new mode; for example, the tail of a SYNC heard in
  // program mode goes to the loader.
  while (!bytes.empty() && !_link.hung_up() && !stop_requested())
    bytes = bytes.subspan(_mode == Mode::stub ? _to_program(bytes) : _to_loader(bytes));
}

// Stops right after the first complete frame, so a mode change that frame causes applies to the
// bytes after it.
std::size_t Board::_to_loader(ByteView bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i)
    if (_from_host.push(bytes[i])) {
      _on_frame(_from_host.take_frame());
      return i + 1;
    }
  return bytes.size();
}

// Forwards raw bytes to the running program while also decoding them in _from_host, which it needs
// for two things: spotting a SYNC, and reading opcodes for per-request faults. Bytes of a new
// frame wait in _held until the header shows whether it is a request, then pass or are kept back.
std::size_t Board::_to_program(ByteView bytes) {
  // A program that cannot hear the host (silenced, silent board or wrong baud) gets nothing, but a
  // SYNC still reaches the loader.
  if (_faults.silenced_at_request() || _options.silent || !_rate_matches(std::nullopt)) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (_from_host.push(bytes[i])) _from_host.take_frame();
      // Only an application booted from flash is reset by a SYNC; a stub started by the loader
      // gets the SYNC as an ordinary request.
      if (_booted && _sync_arriving()) {
        _enter_loader();
        return i + 1;
      }
    }
    return bytes.size();
  }
  Bytes out;
  out.reserve(bytes.size());
  // Everything collected so far reaches the program before any mode change or answer, so its input
  // stays in order.
  auto flush = [&] {
    if (!out.empty()) _program_rx(out);
    out.clear();
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t b = bytes[i];
    const bool complete = _from_host.push(b);
    if (_booted && _sync_arriving()) {
      // The flasher has reset the chip into its loader: the ROM hears the rest of the SYNC.
      flush();
      _enter_loader();
      return i + 1;
    }
    if (b == LOADER_SLIP_END) {
      // The end of one frame and the start of the next. A frame that never showed an opcode
      // (garbage, a short or broken frame) reaches the program as it came.
      const Incoming ended = _incoming;
      if (ended == Incoming::opening) out.insert(out.end(), _held.begin(), _held.end());
      _held.clear();
      _incoming = Incoming::opening;
      if (ended == Incoming::opening || ended == Incoming::passing) out.push_back(b);
      // An END that opened a frame instead of closing one leaves no frame to look at.
      if (!complete) continue;
      Bytes frame = _from_host.take_frame();
      // Requests the program received are only logged; the program answers them itself.
      if (ended == Incoming::passing || ended == Incoming::opening) {
        if (auto request = parse_request(frame)) _log.command("stub", *request, std::nullopt);
        continue;
      }
      // Failing, silencing and vanishing requests were kept from the program; their closing END
      // hands the frame to _program_request_ends.
      flush();
      _program_request_ends(ended, frame);
      // Returning lets _on_bytes route the rest under the new mode, or stop.
      if (_mode != Mode::stub || _faults.silenced_at_request() || stop_requested()) return i + 1;
      continue;
    }
    switch (_incoming) {
      case Incoming::passing:
        out.push_back(b);
        break;
      case Incoming::opening: {
        // A request shows its opcode in its header; whatever does not start like one passes
        // at once.
        _held.push_back(b);
        ByteView decoded = _from_host.partial();
        // A request is decided only once all 8 header bytes are decoded: after C0 00 08 the board
        // still waits, and after C0 01 the frame passes as not a request.
        const bool undecided = _from_host.collecting() &&
                               (decoded.empty() || (decoded[0] == LOADER_DIRECTION_REQUEST && decoded.size() < REQUEST_HEADER_BYTES));
        if (undecided) break;
        // decoded[1] is the opcode; a request gets here only with at least 8 decoded bytes.
        if (_from_host.collecting() && decoded[0] == LOADER_DIRECTION_REQUEST)
          _program_request_starts(decoded[1]);
        else
          _incoming = Incoming::passing;
        if (_incoming == Incoming::passing) out.insert(out.end(), _held.begin(), _held.end());
        _held.clear();
        break;
      }
      default:
        break;  // kept from the program
    }
  }
  flush();
  return bytes.size();
}

// The fault plan decides the rest of this request: it is passed on, or kept from the program and
// then answered with an injected failure, silenced, or made to vanish at its END.
void Board::_program_request_starts(std::uint8_t op) {
  switch (_faults.on_request(op)) {
    case FaultInjector::RequestFate::pass:
      _incoming = _faults.fails(op) ? Incoming::failing : Incoming::passing;
      break;
    case FaultInjector::RequestFate::silence:
      _log.event("silenced");
      _incoming = Incoming::silencing;
      break;
    case FaultInjector::RequestFate::vanish:
      _incoming = Incoming::vanishing;
      break;
  }
}

// Called at the closing END of a request kept from the program; a silencing request needs nothing
// more, and an unparsable failing one gets no answer.
void Board::_program_request_ends(Incoming fate, const Bytes& frame) {
  auto request = parse_request(frame);
  if (fate == Incoming::vanishing) {
    // The port goes away under the host, as when a USB adapter is pulled.
    _log.event("vanished");
    request_stop();
    return;
  }
  if (fate == Incoming::failing && request) {
    _log.command("stub", *request, std::nullopt);
    // The injected failure has the stub's two status bytes: 1, then the error code.
    _send(build_response(request->op, 0, {}, Bytes{0x01, INJECTED_ERROR}));
  }
}

// The emulated chip, when present, takes the bytes in place of the host stub.
void Board::_program_rx(ByteView bytes) {
  if (_chip) {
    _chip->rx(bytes);
    _drive_chip();
    return;
  }
  _stub->rx(bytes);
  _apply_stub_requests();
  _drive_stub();
}

// Order matters: fault fates first, then a SYNC after a booted application (even one whose boot
// failed) resets into the loader, then the silent/halted check, then the baud check, and only then
// does the ROM loader answer.
void Board::_on_frame(const Bytes& frame) {
  auto request = parse_request(frame);
  if (_faults.silenced_at_request()) return;
  if (request) {
    switch (_faults.on_request(request->op)) {
      case FaultInjector::RequestFate::pass:
        break;
      case FaultInjector::RequestFate::silence:
        _log.event("silenced");
        return;
      case FaultInjector::RequestFate::vanish:
        // The port goes away under the host, as when a USB adapter is pulled: the board
        // ends at once and its pseudo-terminal closes.
        _log.event("vanished");
        request_stop();
        return;
    }
  }
  if (_booted && request && request->op == SYNC_OP) _enter_loader();
  // A halted or silent board still logs what it hears, but answers nothing.
  if (_options.silent || _mode == Mode::halted) {
    if (request) _log.command(_mode_name(), *request, std::nullopt);
    return;
  }
  if (!_rate_matches(request)) return;
  if (request) _rom_request(*request);
}

// With the check off or no known host rate, everything is heard. Otherwise within 3 percent counts
// as matching: at 115200 the host may send from 111744 to 118656 baud.
bool Board::_rate_matches(const std::optional<Request>& request) {
  if (!_options.baud_check) return true;
  auto host = _link.host_baud();
  if (!host) return true;
  double board = _link.baud();
  if (std::abs(static_cast<double>(*host) - board) <= board * BAUD_TOLERANCE) {
    _rate_warned = false;
    return true;
  }
  if (_mode == Mode::rom && request && request->op == SYNC_OP) {
    // The ROM loader measures the host's rate on the SYNC pattern and follows it.
    _set_baud(*host);
    return true;
  }
  _log.event("baud-mismatch", "host", *host);
  // Warns once per run of mismatches; a matching rate re-arms the warning.
  if (!_rate_warned) {
    std::fprintf(stderr, "tovask-board: the host sends at %u baud while the board listens at %u baud; input lost\n",
                 *host, _link.baud());
    _rate_warned = true;
  }
  return false;
}

// An injected failure answers before the ROM model sees the request, so its state does not change.
void Board::_rom_request(const Request& request) {
  if (_faults.fails(request.op)) {
    _log.command("rom", request, INJECTED_ERROR);
    _send(_rom.failure_packet(request.op, RomError::failed));
    return;
  }
  RomAnswer answer = _rom.handle(request);
  _log.command("rom", request, static_cast<std::uint8_t>(answer.error));
  // Sending stops at the first failed write, and the baud change and next step are then skipped.
  for (Bytes& packet : _rom.packets(request.op, answer))
    if (!_send(std::move(packet))) return;
  // The new rate applies only after the answer has gone out at the old one.
  if (answer.new_baud) _set_baud(*answer.new_baud);
  switch (answer.after) {
    case AfterAnswer::stay:
      break;
    case AfterAnswer::start_application:
      _boot("application");
      break;
    case AfterAnswer::start_stub:
      // Counts the started program's frames, so the greeting faults in stub_output can tell the
      // first.
      _program_frames = 0;
      // With the host stub a crash at entry halts at once; the emulated chip instead gets an
      // illegal instruction planted in _start_chip.
      if (_options.host_stub && _options.stub_fault == StubFault::crashes_at_entry)
        _halt("crash");
      else if (_options.host_stub)
        _start_stub();
      else
        _start_chip(answer.entry);
      break;
    case AfterAnswer::crash:
      _halt("crash");
      break;
  }
}

bool Board::_send(Bytes packet) {
  // Flash work that the answer reports is finished, and on disk, before the host sees it.
  // The ROM loader (and the host-compiled stub) spend its time here; a program on the
  // emulated chip has already spent it on the chip's own clock.
  double busy = _flash.take_busy_seconds();
  // The pause is skipped while the emulated chip runs; a failed pause drops the answer and reports
  // failure.
  if (_link.paced() && busy > 0 && !_chip && !_link.pause(busy)) return false;
  _flash.commit();
  // Answer faults must know how many status bytes end the answer: the profile's count for the ROM,
  // two for the stub.
  std::size_t status_bytes = _mode == Mode::rom ? _profile.rom_status_bytes : STUB_STATUS_BYTES;
  if (!_faults.pass_answer(packet, status_bytes)) {
    // A dropped answer still counts as sent, so callers carry on as if the host had it.
    _log.event("answer-dropped", "answer", _faults.answers_seen());
    return true;
  }
  return _link.write(slip_encode(packet));
}

// Runs the program until it has nothing more to do at once, applying restart or boot requests
// after each poll, since those replace the stub that asked.
void Board::_drive_stub() {
  if (_chip) {
    _drive_chip();
    return;
  }
  while (_stub && _mode == Mode::stub && !_link.hung_up() && !stop_requested()) {
    bool again = _stub->poll();
    _apply_stub_requests();
    if (!again) break;
  }
}

// An application request wins over a stub restart and clears it.
void Board::_apply_stub_requests() {
  if (_run_application) {
    _run_application = _restart_stub = false;
    _boot("application");
  } else if (_restart_stub) {
    _restart_stub = false;
    _start_stub();
  }
}

// The old stub and any half-decoded output frame go, and the host's input is watched as if at a
// frame opening.
void Board::_start_stub() {
  _stub.reset();
  _from_stub.reset();
  _incoming = Incoming::opening;
  _held.clear();
  _stub = std::make_unique<StubRunner>(static_cast<StubHost&>(*this), _flash, _bus);
  _mode = Mode::stub;
  _log.event("stub-start");
  _stub->start();
}

// booted means an application that _boot found in flash, which runs through the mapped flash
// windows; otherwise it is a program the loader placed in RAM.
void Board::_start_chip(std::uint32_t entry, bool booted) {
  _stub.reset();
  _from_stub.reset();
  _incoming = Incoming::opening;
  _held.clear();
  _chip_stop.clear();
  _chip_in_frame = false;
  unsigned xtal = _options.xtal_mhz.value_or(_profile.core.default_xtal_mhz);
  _chip = std::make_unique<EmulatedChip>(_profile, _bus, _flash, xtal, static_cast<EmulatedChip::Host&>(*this));
  _mode = Mode::stub;
  _booted = booted;
  if (booted) {
    for (const FlashWindow& window : _profile.boot.windows) _chip->map_flash(window);
  } else {
    _log.event("stub-start", "entry", entry);
    // An illegal instruction (ILL) where the program starts.
    if (_options.stub_fault == StubFault::crashes_at_entry) _bus.write_bytes(entry, Bytes{0x00, 0x00, 0x00});
  }
  _chip->set_paced(_link.paced());
  _link.set_line_paced(false);  // the chip's UART takes the line time itself, both ways
  _chip->start(entry, _link.baud());
  _drive_chip();
}

// Stop reasons set by callbacks during poll are acted on only after poll returns, since _boot and
// _halt destroy the chip.
void Board::_drive_chip() {
  while (_chip && _mode == Mode::stub && !_link.hung_up() && !stop_requested()) {
    bool again = _chip->poll();
    if (!_chip_stop.empty()) {
      std::string why = std::move(_chip_stop);
      _chip_stop.clear();
      if (why == "application")
        _boot(why);
      else
        _halt(why);
      return;
    }
    if (!again) break;
  }
}

void Board::chip_output(ByteView bytes) {
  // What the program sends goes out as it is, unless the board is to lose, damage or hold
  // back some of its frames. Flash work it reports done is on disk first.
  if (_booted || (!_faults.plan().touches_answers() && !_options.stub_fault)) {
    _flash.commit();
    _link.write(bytes);
    return;
  }
  // Frames go through the answer path (faults, flash committed first); anything the program
  // prints outside frames goes to the host as it is.
  if (_options.stub_fault == StubFault::never_greets) return;
  Bytes raw, framed;
  for (std::uint8_t b : bytes) {
    // Bytes outside frames go out raw, flushed before the next frame starts so their order on the
    // line is kept.
    if (!_chip_in_frame && b != 0xC0) {
      raw.push_back(b);
      continue;
    }
    if (!raw.empty()) {
      _link.write(raw);
      raw.clear();
    }
    framed.push_back(b);
    // A C0 right after an opening one (C0 C0) keeps the frame open, so no empty frame reaches
    // stub_output; the later C0 closes the real frame.
    if (b == 0xC0) {
      if (!_chip_in_frame) {
        _chip_in_frame = true;
        _chip_frame_empty = true;
      } else if (!_chip_frame_empty) {
        _chip_in_frame = false;
        stub_output(framed);
        framed.clear();
      }
    } else {
      _chip_frame_empty = false;
    }
  }
  // A frame split across calls is handed over in parts, as _from_stub keeps the open frame between
  // feeds.
  if (!framed.empty()) stub_output(framed);
  if (!raw.empty()) _link.write(raw);
}

void Board::chip_fault(std::string_view what, std::uint64_t detail) {
  _log.event(what, "detail", detail);
  std::fprintf(stderr, "tovask-board: %.*s (0x%llx)\n", static_cast<int>(what.size()), what.data(),
               static_cast<unsigned long long>(detail));
}

void Board::chip_unmodelled(std::uint32_t addr) { _log.event("unmodelled-register", "addr", addr); }

// Records the crash; _drive_chip halts the chip afterwards through _chip_stop.
void Board::chip_crash(const CrashReport& report) {
  char pc[16], address[16];
  std::snprintf(pc, sizeof pc, "0x%08x", report.pc);
  std::snprintf(address, sizeof address, "0x%08x", report.address);
  std::string recent;
  for (const std::string& line : report.recent) recent += (recent.empty() ? "" : "; ") + line;
  _log.event_text("crash", {{"cause", report.cause},
                            {"pc", pc},
                            {"instruction", report.instruction},
                            {"address", address},
                            {"registers", report.registers},
                            {"recent", recent},
                            {"summary", report.summary}});
  std::fprintf(stderr, "tovask-board: the chip crashed: %s\n", report.summary.c_str());
  _chip_stop = "crash";
}

// _drive_chip reads "application" as a reboot from flash.
void Board::chip_software_reset() { _chip_stop = "application"; }

// Resets the chip and boots from flash as the chip's ROM does. It prints the boot messages at the
// boot rate; if an entry point is found, it loads the segments and starts the emulated chip there.
// If the image does not boot, the mode stays halted.
void Board::_boot(std::string_view why) {
  _log.event(why);
  _reset_chip();
  _booted = true;
  _mode = Mode::halted;
  // The ROM prints at its nominal rate scaled by the crystal: the UART divider assumes 40 MHz.
  const unsigned xtal = _options.xtal_mhz.value_or(_profile.core.default_xtal_mhz);
  // With a 26 MHz crystal and a nominal 115200, the board listens at 115200 × 26 / 40 = 74880
  // baud.
  const auto baud = static_cast<std::uint32_t>(std::uint64_t{_profile.boot.nominal_baud} * xtal / 40);
  if (_link.baud() != baud) _set_baud(baud);
  BootOutcome boot = read_boot_image(_profile.boot, _bus.ram(), _profile.core.rom_ram, _flash);
  std::string text = "\r\n";
  for (const std::string& line : boot.messages) text += line + "\r\n";
  // A silent board hides the messages but still boots.
  if (!_options.silent) _link.write(to_bytes(text));
  if (!boot.entry) {
    // As the chip's ROM: no boot, the message above is all there is.
    _log.event_text("boot-failed", {{"why", boot.messages.empty() ? "" : boot.messages.back()}});
    return;
  }
  for (const BootSegment& segment : boot.segments) _bus.write_bytes(segment.addr, segment.data);
  _log.event("boot", "entry", *boot.entry);
  _start_chip(*boot.entry, true);
}

// Unlike _reset this keeps _from_host, so the rest of the SYNC frame being decoded reaches the
// loader.
void Board::_enter_loader() {
  _log.event("reset-into-loader");
  _reset_chip();
  _mode = Mode::rom;
  if (_link.baud() != ROM_BAUD) _set_baud(ROM_BAUD);
}

// True as soon as the open frame starts 00 and the SYNC opcode, before it has ended.
bool Board::_sync_arriving() const {
  ByteView decoded = _from_host.partial();
  return decoded.size() >= 2 && decoded[0] == LOADER_DIRECTION_REQUEST && decoded[1] == SYNC_OP;
}

// With both programs gone, no chip UART times the line, so the board paces it again.
void Board::_halt(std::string_view why) {
  _mode = Mode::halted;
  _stub.reset();
  _chip.reset();
  _link.set_line_paced(true);
  _log.event(why);
}

// Only on a paced link; logged before each rate change, at reset and at the end.
void Board::_log_totals() {
  if (!_link.paced()) return;
  _log.event_numbers("totals", {{"rx", _link.received_bytes()},
                                {"tx", _link.sent_bytes()},
                                {"flash_us", static_cast<std::uint64_t>(_flash.total_busy_seconds() * 1e6 + 0.5)}});
}

// Power-on state after a hang-up: ROM mode at 115200, host decoder emptied, boot re-armed.
void Board::_reset() {
  _log_totals();
  _reset_chip();
  _mode = Mode::rom;
  _boot_when_host_opens = _options.boot;
  _from_host.reset();
  _rate_warned = false;
  if (_link.baud() != ROM_BAUD) _set_baud(ROM_BAUD);
  _log.event("reset");
}

// Shared by every reset path: drops both programs and their pending requests, resets the ROM, bus
// and flash state, and commits the flash.
void Board::_reset_chip() {
  _stub.reset();
  _chip.reset();
  _booted = false;
  _restart_stub = _run_application = false;
  _incoming = Incoming::opening;
  _held.clear();
  _from_stub.reset();
  _link.set_line_paced(true);
  _rom.reset();
  _bus.reset();
  _flash.power_cycle();
  _flash.commit();
}

void Board::_set_baud(std::uint32_t baud) {
  _log_totals();
  _link.set_baud(baud);
  _log.event("baud", "baud", baud);
}

// Halted is logged as "none".
std::string_view Board::_mode_name() const {
  switch (_mode) {
    case Mode::rom:
      return "rom";
    case Mode::stub:
      return "stub";
    case Mode::halted:
      break;
  }
  return "none";
}

// Re-frames the program's output: each frame goes through _send after the fault for the first
// frame (the greeting) or for later ones applies.
void Board::stub_output(ByteView bytes) {
  for (Bytes& frame : _from_stub.feed(bytes)) {
    const bool first = _program_frames++ == 0;
    if (_options.stub_fault == StubFault::never_greets) continue;
    if (_options.stub_fault == StubFault::mute_after_greeting && !first) continue;
    // Flips bit 5 of the greeting's last byte, so the greeting no longer matches.
    if (_options.stub_fault == StubFault::garbled_greeting && first && !frame.empty()) frame.back() ^= 0x20;
    if (!_send(std::move(frame))) return;
  }
}

void Board::stub_set_baud(std::uint32_t baud) { _set_baud(baud); }

// The jump address is ignored: the host stub restarts after the current poll.
void Board::stub_jump(std::uint32_t) { _restart_stub = true; }

void Board::stub_run_application() { _run_application = true; }

// Delays take real time only on a paced link.
void Board::stub_delay(std::uint32_t microseconds) {
  if (_link.paced()) _link.pause(std::min(microseconds / 1e6, MAX_STUB_DELAY_S));
}

// A range that overlaps the ROM's RAM in any byte is refused, and nothing is written.
bool Board::stub_ram_write(std::uint32_t addr, ByteView bytes) {
  if (_rom.ram().overlaps(addr, static_cast<std::uint32_t>(bytes.size()))) return false;
  _bus.write_bytes(addr, bytes);
  return true;
}

}  // namespace tovask::sim
