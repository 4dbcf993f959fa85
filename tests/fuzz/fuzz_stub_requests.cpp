// The flasher stub's protocol core on arbitrary bytes from the host, built for this machine
// behind a hardware interface with memory-backed flash.
//
// Checked besides memory safety: every call into the hardware keeps the interface's promises
// (aligned addresses and lengths, flash calls inside the flash size the core holds, reads of
// at most one chunk); what the core sends is well-formed SLIP; and the core comes to rest
// after each piece of input instead of sending without end.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

#include "protocol/slip_codec.h"
#include "stub/core/stub_core.h"

namespace {

constexpr std::uint32_t kFlashSize = 256u * 1024;
constexpr std::uint32_t kSector = 0x1000;
constexpr std::uint32_t kBlock = 0x10000;
// A read-back stream sends at most its window ahead of the acknowledgements; far more polls
// than that for one piece of input means the core does not come to rest.
constexpr int kMaxPollsPerPiece = 4096;

struct Board {
  stub_state state;
  std::vector<std::uint8_t> flash = std::vector<std::uint8_t>(kFlashSize, 0xFF);
  tovask::SlipDecoder uart;
};

Board* board = nullptr;

void check(bool ok) {
  if (!ok) std::abort();
}

bool word_aligned(std::uint32_t addr, const void* data, std::uint32_t len) {
  return addr % 4 == 0 && len % 4 == 0 && reinterpret_cast<std::uintptr_t>(data) % 4 == 0;
}

bool inside_flash(std::uint32_t addr, std::uint32_t len) {
  return std::uint64_t{addr} + len <= board->state.flash_size;
}

void uart_write(void*, const std::uint8_t* data, std::uint32_t len) {
  for (std::uint32_t i = 0; i < len; ++i) {
    const auto step = board->uart.push(data[i]);
    check(step == tovask::SlipDecoder::Step::more || step == tovask::SlipDecoder::Step::packet);
    if (step == tovask::SlipDecoder::Step::packet) board->uart.take_packet();
  }
}

bool uart_set_baud(void*, std::uint32_t) { return true; }

// Flash beyond the backing memory (after a set-params with a larger size) reads erased and
// ignores writes.
bool flash_read(void*, std::uint32_t addr, std::uint8_t* out, std::uint32_t len) {
  check(word_aligned(addr, out, len) && len <= STUB_READ_CHUNK_SIZE + 4 && inside_flash(addr, len));
  for (std::uint32_t i = 0; i < len; ++i) {
    const std::uint64_t at = std::uint64_t{addr} + i;
    out[i] = at < kFlashSize ? board->flash[at] : 0xFF;
  }
  return true;
}

bool flash_write(void*, std::uint32_t addr, const std::uint8_t* data, std::uint32_t len) {
  check(word_aligned(addr, data, len) && inside_flash(addr, len));
  for (std::uint32_t i = 0; i < len; ++i) {
    const std::uint64_t at = std::uint64_t{addr} + i;
    if (at < kFlashSize) board->flash[at] &= data[i];
  }
  return true;
}

bool erase(std::uint32_t addr, std::uint32_t size) {
  check(addr % size == 0 && inside_flash(addr, size));
  if (addr < kFlashSize) std::memset(board->flash.data() + addr, 0xFF, std::min(size, kFlashSize - addr));
  return true;
}

bool flash_erase_sector(void*, std::uint32_t addr) { return erase(addr, kSector); }
bool flash_erase_block(void*, std::uint32_t addr) { return erase(addr, kBlock); }
bool flash_erase_chip(void*) {
  std::memset(board->flash.data(), 0xFF, board->flash.size());
  return true;
}

bool reg_read(void*, std::uint32_t addr, std::uint32_t* value) {
  check(addr % 4 == 0);
  *value = addr ^ 0x5A5A5A5Au;
  return addr >= 0x3FF00000u;
}

bool reg_write(void*, std::uint32_t addr, std::uint32_t) {
  check(addr % 4 == 0);
  return addr >= 0x3FF00000u;
}

// Loadable RAM: one window, as a chip's free RAM beside the stub.
bool ram_write(void*, std::uint32_t addr, const std::uint8_t* data, std::uint32_t len) {
  check(data != nullptr || len == 0);
  return addr >= 0x3FFE8000u && std::uint64_t{addr} + len <= 0x40000000u;
}

void ram_jump(void*, std::uint32_t) {}
void delay_us(void*, std::uint32_t) {}
void run_app(void*) {}
void stay_in_loader(void*) {}
bool spi_attach(void*, std::uint32_t) { return true; }
bool flash_set_geometry(void*, const stub_flash_geometry*) { return true; }

stub_hal make_hal(std::uint8_t options) {
  stub_hal hal{};
  hal.default_flash_size = kFlashSize;
  hal.uart_write = uart_write;
  hal.uart_set_baud = uart_set_baud;
  hal.flash_read = flash_read;
  hal.flash_write = flash_write;
  hal.flash_erase_sector = flash_erase_sector;
  // The optional functions present or not, as the input's first byte says.
  if (options & 0x01) hal.flash_erase_block = flash_erase_block;
  if (options & 0x02) hal.flash_erase_chip = flash_erase_chip;
  if (options & 0x04) {
    hal.reg_read = reg_read;
    hal.reg_write = reg_write;
    hal.delay_us = delay_us;
  }
  if (options & 0x08) {
    hal.ram_write = ram_write;
    hal.ram_jump = ram_jump;
  }
  if (options & 0x10) {
    hal.spi_attach = spi_attach;
    hal.flash_set_geometry = flash_set_geometry;
  }
  if (options & 0x20) {
    hal.run_app = run_app;
    hal.stay_in_loader = stay_in_loader;
  }
  return hal;
}

void settle() {
  for (int i = 0; i < kMaxPollsPerPiece; ++i) {
    if (!stub_poll(&board->state)) return;
  }
  std::abort();
}

// With bit 7 of the first byte set, the input after its two leading bytes is a list of
// requests (opcode, 16-bit length, data) that are framed here, data blocks with a correct
// checksum and length field, so that changes to a data block's contents reach the flash writer
// and the inflater instead of stopping at the checksum.
std::vector<std::uint8_t> framed_requests(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> line;
  std::size_t at = 0;
  while (at + 3 <= size) {
    const std::uint8_t op = data[at];
    std::size_t len = std::size_t{data[at + 1]} | std::size_t{data[at + 2]} << 8;
    at += 3;
    len = std::min(len, size - at);
    std::vector<std::uint8_t> packet{0x00, op, static_cast<std::uint8_t>(len), static_cast<std::uint8_t>(len >> 8)};
    std::vector<std::uint8_t> body(data + at, data + at + len);
    at += len;
    std::uint8_t checksum = LOADER_CHECKSUM_SEED;
    const bool data_block = op == LOADER_OP_FLASH_DATA || op == LOADER_OP_MEM_DATA || op == LOADER_OP_FLASH_DEFL_DATA;
    if (data_block && body.size() >= LOADER_BLOCK_HEADER_SIZE) {
      const auto block_len = static_cast<std::uint32_t>(body.size() - LOADER_BLOCK_HEADER_SIZE);
      for (int i = 0; i < 4; ++i) body[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(block_len >> (8 * i));
      for (std::size_t i = LOADER_BLOCK_HEADER_SIZE; i < body.size(); ++i) checksum ^= body[i];
    }
    packet.insert(packet.end(), {checksum, 0, 0, 0});
    packet.insert(packet.end(), body.begin(), body.end());
    const auto frame = tovask::slip_encode(packet);
    line.insert(line.end(), frame.begin(), frame.end());
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t input_size) {
  if (input_size < 2) return -1;
  std::vector<std::uint8_t> structured;
  const std::uint8_t* data = input;
  std::size_t size = input_size;
  if (input[0] & 0x80) {
    structured = framed_requests(input + 2, input_size - 2);
    structured.insert(structured.begin(), input, input + 2);
    data = structured.data();
    size = structured.size();
  }
  static Board the_board;
  board = &the_board;
  board->uart.reset();
  std::fill(board->flash.begin(), board->flash.end(), std::uint8_t{0xFF});
  // The first byte picks the optional hardware functions, the second how the bytes arrive.
  static stub_hal hal;
  hal = make_hal(data[0]);
  stub_init(&board->state, &hal);
  stub_start(&board->state);
  const std::size_t piece = data[1] == 0 ? size : data[1];
  for (std::size_t at = 2; at < size; at += piece) {
    const std::size_t n = std::min(piece, size - at);
    stub_rx(&board->state, data + at, static_cast<std::uint32_t>(n));
    settle();
  }
  settle();
  return 0;
}
