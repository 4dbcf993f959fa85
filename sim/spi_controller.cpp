/*
 * Emulates the flash controller's register window: a write to the command register either gathers
 * a user transaction from the USER registers and data words or turns each fixed command bit into
 * its flash opcode. Both paths go through _flash_command, which looks the opcode up in
 * FLASH_COMMANDS and runs it on the FlashChip. When a clock is set, the busy time an operation
 * adds becomes a deadline, and until then commands other than status reads are dropped and
 * reported. MISO bytes are written back into the data words.
 */
#include "sim/spi_controller.h"

#include <algorithm>

namespace tovask::sim {

namespace {

constexpr std::uint32_t CMD = 0x00, ADDR = 0x04;
// The user registers, from the layout's USER register on.
constexpr std::uint32_t USR1 = 0x04, USR2 = 0x08, MOSI_DLEN = 0x0C, MISO_DLEN = 0x10;
constexpr std::uint32_t CMD_USR = 1u << 18;
// The fixed commands of the command register and the flash opcodes they send.
constexpr std::uint32_t CMD_WREN = 1u << 30, CMD_WRDI = 1u << 29, CMD_RDSR = 1u << 27, CMD_PP = 1u << 25,
                        CMD_SE = 1u << 24, CMD_BE = 1u << 23, CMD_CE = 1u << 22;
// The fixed page program takes its byte count from the address register's top byte (at most
// the layout's largest) and the bytes from the data words.
constexpr std::uint8_t STATUS_BUSY = 0x01;
constexpr std::uint32_t USR_COMMAND = 1u << 31, USR_ADDR = 1u << 30, USR_MISO = 1u << 28, USR_MOSI = 1u << 27;
constexpr std::size_t BUFFER_BYTES = 64;

// One user command as the flash sees it on the wires.
struct Transaction {
  std::uint8_t command;
  std::uint32_t address;
  Bytes mosi;
  // How many bytes the flash shifts back; every handler returns exactly this many.
  std::size_t miso_bytes;
};

// Rounds bits up to whole bytes and caps at the 64-byte data buffer: 9 bits take 2 bytes, 1000
// bits take 64.
std::size_t bits_to_bytes(std::uint32_t bits) { return std::min<std::size_t>(BUFFER_BYTES, (bits + 7) / 8); }

Bytes repeat(std::size_t n, std::uint8_t value) { return Bytes(n, value); }

// The ID goes out low byte first for up to three bytes; any further MISO bytes read as 0xFF.
Bytes jedec_id(FlashChip& flash, const Transaction& t) {
  Bytes out = repeat(t.miso_bytes, 0xFF);
  for (std::size_t i = 0; i < std::min<std::size_t>(3, out.size()); ++i)
    out[i] = static_cast<std::uint8_t>(flash.jedec_id() >> (8 * i));
  return out;
}

template <std::size_t R>
Bytes read_status(FlashChip& flash, const Transaction& t) {
  return repeat(t.miso_bytes, flash.status(R));  // the flash keeps shifting the register out
}

template <std::size_t R>
Bytes write_status(FlashChip& flash, const Transaction& t) {
  // Register 1's command takes up to three bytes, filling the following registers.
  std::size_t count = std::min<std::size_t>(t.mosi.size(), R == 0 ? 3 : 1);
  // Extra MOSI bytes are ignored; with no MOSI data an empty view is passed.
  flash.write_status(R, ByteView(t.mosi).first(count));
  return repeat(t.miso_bytes, 0xFF);
}

Bytes write_enable(FlashChip& flash, const Transaction& t) {
  flash.write_enable();
  return repeat(t.miso_bytes, 0xFF);
}

Bytes volatile_write_enable(FlashChip& flash, const Transaction& t) {
  flash.volatile_write_enable();
  return repeat(t.miso_bytes, 0xFF);
}

Bytes write_disable(FlashChip& flash, const Transaction& t) {
  flash.write_disable();
  return repeat(t.miso_bytes, 0xFF);
}

Bytes read_data(FlashChip& flash, const Transaction& t) {
  Bytes out(t.miso_bytes);
  // Each byte's address wraps at the flash size, so a read running past the end continues from
  // offset 0.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = flash.read((t.address + i) % flash.size(), 1)[0];
  return out;
}

Bytes page_program(FlashChip& flash, const Transaction& t) {
  // Without a write enable nothing is programmed; with no data the write enable latch stays set.
  if (flash.write_enabled() && !t.mosi.empty()) {
    // Bytes past the page's end wrap to its start: of more than a page, the last ones stay.
    const std::size_t page = t.address % flash.size() / FLASH_PAGE_BYTES * FLASH_PAGE_BYTES;
    const std::size_t n = std::min(t.mosi.size(), FLASH_PAGE_BYTES);
    const ByteView data = ByteView(t.mosi).last(n);
    // Taking a 256-byte page as an example: 32 bytes at 0x1F0 give page 0x100 and start 0xF0, so
    // 16 bytes go to 0x1F0-0x1FF and 16 from 0x100; 300 bytes at 0x100 keep the last 256, starting
    // at offset 44.
    const std::size_t start = (t.address + t.mosi.size() - n) % FLASH_PAGE_BYTES;
    const std::size_t before_wrap = std::min(n, FLASH_PAGE_BYTES - start);
    flash.program(page + start, data.first(before_wrap));
    flash.program(page, data.subspan(before_wrap));
    // Clearing the latch means each program needs a fresh write enable.
    flash.write_disable();
  }
  return repeat(t.miso_bytes, 0xFF);
}

template <std::size_t BYTES>
Bytes erase(FlashChip& flash, const Transaction& t) {
  if (flash.write_enabled()) {
    // The address is rounded down to the erase size: 0x1234 with a 0x1000 erase clears
    // 0x1000-0x1FFF.
    flash.erase(t.address % flash.size() / BYTES * BYTES, BYTES);
    flash.write_disable();
  }
  return repeat(t.miso_bytes, 0xFF);
}

Bytes chip_erase(FlashChip& flash, const Transaction& t) {
  if (flash.write_enabled()) {
    flash.erase_all();
    flash.write_disable();
  }
  return repeat(t.miso_bytes, 0xFF);
}

struct FlashCommand {
  std::uint8_t code;
  Bytes (*run)(FlashChip&, const Transaction&);
};

// Both 0x03 and 0x0B read data the same way, and 0xC7 and 0x60 both erase the whole chip.
constexpr FlashCommand FLASH_COMMANDS[] = {
    {0x9F, jedec_id},
    {0x05, read_status<0>},
    {0x35, read_status<1>},
    {0x15, read_status<2>},
    {0x01, write_status<0>},
    {0x31, write_status<1>},
    {0x11, write_status<2>},
    {0x06, write_enable},
    {0x50, volatile_write_enable},
    {0x04, write_disable},
    {0x03, read_data},
    {0x0B, read_data},
    {0x02, page_program},
    {0x20, erase<0x1000>},
    {0x52, erase<0x8000>},
    {0xD8, erase<0x10000>},
    {0xC7, chip_erase},
    {0x60, chip_erase},
};

// The opcodes whose 24-bit address may instead arrive in the first three MOSI bytes of a user
// command without an address phase.
bool takes_address(std::uint8_t command) {
  switch (command) {
    case 0x03: case 0x0B: case 0x02: case 0x20: case 0x52: case 0xD8: return true;
    default: return false;
  }
}

}  // namespace

std::uint32_t SpiController::_offset(std::uint32_t addr) const {
  // Unsigned wrap makes an address below base fail the first test; anything outside the base
  // window is taken relative to the alias, and owns() accepts only addresses in one of the two
  // windows.
  return addr - _layout.base < WINDOW_BYTES ? addr - _layout.base : addr - _layout.alias;
}

std::uint32_t SpiController::read(std::uint32_t addr) const { return _reg(_offset(addr)); }

void SpiController::write(std::uint32_t addr, std::uint32_t value) {
  std::uint32_t offset = _offset(addr);
  if (offset == CMD) {
    // Every command this controller starts is finished at once, so the register reads back 0.
    if (value & CMD_USR)
      _run_user_command();
    else
      _run_fixed_command(value);
    _reg(CMD) = 0;
    return;
  }
  // Other offsets are plain storage; _reg folds any offset into the 256-byte window.
  _reg(offset) = value;
}

// Without a clock the flash is never busy.
bool SpiController::_flash_busy() const { return _now && _now() < _flash.busy_until(); }

Bytes SpiController::_flash_command(std::uint8_t command, std::uint32_t address, ByteView mosi,
                                    std::size_t miso_bytes) {
  bool status_read = command == 0x05 || command == 0x35 || command == 0x15;
  bool busy = _flash_busy();
  if (busy && !status_read) {  // a busy flash ignores it
    if (_fault) _fault("flash-busy-command-lost", command);
    return repeat(miso_bytes, 0xFF);
  }
  Transaction t{command, address, Bytes(mosi.begin(), mosi.end()), miso_bytes};
  auto found = std::find_if(std::begin(FLASH_COMMANDS), std::end(FLASH_COMMANDS),
                            [&](const FlashCommand& c) { return c.code == command; });
  if (found == std::end(FLASH_COMMANDS)) return repeat(miso_bytes, 0xFF);
  // The busy time the operation adds becomes a deadline from now: an erase adding 0.045 s at t =
  // 1.0 keeps the flash busy until 1.045.
  double before = _flash.total_busy_seconds();
  Bytes miso = found->run(_flash, t);
  double spent = _flash.total_busy_seconds() - before;
  if (_now && spent > 0) _flash.set_busy_until(_now() + spent);
  // BUSY is ORed into every byte of a 0x05 read made while busy; 0x35 and 0x15 are returned as
  // read.
  if (command == 0x05 && busy)
    for (std::uint8_t& b : miso) b |= STATUS_BUSY;
  return miso;
}

void SpiController::_run_fixed_command(std::uint32_t bits) {
  // Only 24 address bits reach the flash; the top byte of ADDR is the page-program length.
  std::uint32_t address = _reg(ADDR) & 0xFFFFFF;
  // The bits run in this fixed order: WREN first, so one write with WREN and SE enables and then
  // erases; RDSR last, so it sees the busy state the other bits just started.
  if (bits & CMD_WREN) _flash_command(0x06, 0, {}, 0);
  if (bits & CMD_WRDI) _flash_command(0x04, 0, {}, 0);
  if (bits & CMD_PP) {
    const std::uint32_t count = std::min(_reg(ADDR) >> 24, _layout.page_program_max_bytes);
    Bytes data(count);
    for (std::uint32_t i = 0; i < count; ++i)
      data[i] = static_cast<std::uint8_t>(_reg(_layout.w0_offset + i / 4 * 4) >> (8 * (i % 4)));
    _flash_command(0x02, address, data, 0);
  }
  if (bits & CMD_SE) _flash_command(0x20, address, {}, 0);
  if (bits & CMD_BE) _flash_command(0xD8, address, {}, 0);
  if (bits & CMD_CE) _flash_command(0xC7, 0, {}, 0);
  // The status byte replaces the whole RD_STATUS word.
  if (bits & CMD_RDSR) _reg(_layout.rd_status_offset) = _flash_command(0x05, 0, {}, 1)[0];
}

void SpiController::_run_user_command() {
  const std::uint32_t user = _layout.user_offset;
  std::uint32_t usr = _reg(user);
  std::uint32_t usr1 = _reg(user + USR1);
  // Bit lengths are stored minus one, so a field of 7 means 8 bits, one byte; the field is 24 bits
  // wide in the length registers, else 9 bits in USR1 (MOSI from bit 17, MISO from bit 8).
  std::uint32_t mosi_bits = 0, miso_bits = 0;
  if (usr & USR_MOSI)
    mosi_bits = (_layout.has_length_registers ? (_reg(user + MOSI_DLEN) & 0xFFFFFF) : ((usr1 >> 17) & 0x1FF)) + 1;
  if (usr & USR_MISO)
    miso_bits = (_layout.has_length_registers ? (_reg(user + MISO_DLEN) & 0xFFFFFF) : ((usr1 >> 8) & 0x1FF)) + 1;

  // The whole buffer is loaded from the data words so that MISO bytes only partly filling a word
  // leave its other bytes as they were.
  std::array<std::uint8_t, BUFFER_BYTES> buffer{};
  for (std::size_t i = 0; i < BUFFER_BYTES; ++i)
    buffer[i] = static_cast<std::uint8_t>(_reg(_layout.w0_offset + static_cast<std::uint32_t>(i / 4) * 4) >> (8 * (i % 4)));

  Transaction t{};
  t.command = static_cast<std::uint8_t>(_reg(user + USR2) & 0xFF);
  if (usr & USR_ADDR) {
    // The address length minus one sits in USR1 bits 26-31: 23 means 24 bits, so the address is
    // ADDR >> 8.
    std::uint32_t addr_bits = ((usr1 >> 26) & 0x3F) + 1;
    t.address = _reg(ADDR) >> (32 - addr_bits);  // the address goes out from the top bits
  }
  t.mosi.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(bits_to_bytes(mosi_bits)));
  t.miso_bytes = bits_to_bytes(miso_bits);
  if (!(usr & USR_ADDR) && takes_address(t.command) && t.mosi.size() >= 3) {
    // The flash only sees bits on the wire: without an address phase, the first three data
    // bytes are the address, most significant first.
    t.address = std::uint32_t{t.mosi[0]} << 16 | std::uint32_t{t.mosi[1]} << 8 | t.mosi[2];
    t.mosi.erase(t.mosi.begin(), t.mosi.begin() + 3);
  }

  // With no command phase nothing reaches the flash and the read-back is all 0xFF.
  Bytes miso = repeat(t.miso_bytes, 0xFF);
  if (usr & USR_COMMAND) miso = _flash_command(t.command, t.address, t.mosi, t.miso_bytes);
  // No MISO phase leaves the data words untouched.
  if (miso.empty()) return;
  std::copy(miso.begin(), miso.end(), buffer.begin());
  // Only the words the MISO bytes touch are stored: 5 bytes write two words.
  for (std::size_t w = 0; w < (miso.size() + 3) / 4; ++w)
    _reg(_layout.w0_offset + static_cast<std::uint32_t>(w) * 4) = get_u32le(buffer, w * 4);
}

}  // namespace tovask::sim
