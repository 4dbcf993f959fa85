/*
 * Runs the stub's C protocol core inside the board: the constructor fills a stub_hal table with
 * plain-function hooks whose ctx points at a Hardware bundle of the host, flash and bus, then
 * calls stub_init. start, rx, poll and busy forward to the core's state. Core keeps the hardware,
 * the table and the state together on the heap for the runner's lifetime, so the ctx pointer
 * handed to the core stays valid while the runner exists.
 */
#include "sim/stub_runner.h"

#include <algorithm>

#include "stub/core/stub_core.h"

namespace tovask::sim {

namespace {

// The references the hooks need, reached through the ctx pointer the core passes back to each one.
struct Hardware {
  StubHost& host;
  FlashChip& flash;
  ChipBus& bus;
};

Hardware& hw(void* ctx) { return *static_cast<Hardware*>(ctx); }

void uart_write(void* ctx, const std::uint8_t* data, std::uint32_t len) { hw(ctx).host.stub_output(ByteView(data, len)); }

bool uart_set_baud(void* ctx, std::uint32_t baud) {
  hw(ctx).host.stub_set_baud(baud);
  return true;
}

bool flash_read(void* ctx, std::uint32_t addr, std::uint8_t* out, std::uint32_t len) {
  FlashChip& flash = hw(ctx).flash;
  // Out-of-range reads report failure to the core instead of touching the flash.
  if (!flash.contains(addr, len)) return false;
  ByteView bytes = flash.read(addr, len);
  std::copy(bytes.begin(), bytes.end(), out);
  return true;
}

bool flash_write(void* ctx, std::uint32_t addr, const std::uint8_t* data, std::uint32_t len) {
  FlashChip& flash = hw(ctx).flash;
  // Out-of-range writes likewise return false with the flash unchanged.
  if (!flash.contains(addr, len)) return false;
  flash.program(addr, ByteView(data, len));
  return true;
}

template <std::size_t BYTES>
bool flash_erase(void* ctx, std::uint32_t addr) {
  FlashChip& flash = hw(ctx).flash;
  // The range is checked, and the address is passed on as given, without rounding to the erase
  // size.
  if (!flash.contains(addr, BYTES)) return false;
  flash.erase(addr, BYTES);
  return true;
}

bool flash_erase_chip(void* ctx) {
  hw(ctx).flash.erase_all();
  return true;
}

bool reg_read(void* ctx, std::uint32_t addr, std::uint32_t* value) {
  *value = hw(ctx).bus.read_word(addr);
  return true;
}

bool reg_write(void* ctx, std::uint32_t addr, std::uint32_t value) {
  hw(ctx).bus.write_word(addr, value);
  return true;
}

bool ram_write(void* ctx, std::uint32_t addr, const std::uint8_t* data, std::uint32_t len) {
  // The host decides, refusing ranges that overlap the running stub.
  return hw(ctx).host.stub_ram_write(addr, ByteView(data, len));
}

void ram_jump(void* ctx, std::uint32_t entry) { hw(ctx).host.stub_jump(entry); }
void delay_us(void* ctx, std::uint32_t us) { hw(ctx).host.stub_delay(us); }
void run_app(void* ctx) { hw(ctx).host.stub_run_application(); }

}  // namespace

struct StubRunner::Core {
  Core(StubHost& host, FlashChip& flash, ChipBus& bus) : hardware{host, flash, bus} {}
  Hardware hardware;
  stub_hal hal{};
  stub_state state{};
};

StubRunner::StubRunner(StubHost& host, FlashChip& flash, ChipBus& bus)
    : _core(std::make_unique<Core>(host, flash, bus)) {
  stub_hal& hal = _core->hal;
  hal.ctx = &_core->hardware;
  // default_flash_size comes from the emulated chip's size.
  hal.default_flash_size = static_cast<std::uint32_t>(flash.size());
  hal.uart_write = uart_write;
  hal.uart_set_baud = uart_set_baud;
  hal.flash_read = flash_read;
  hal.flash_write = flash_write;
  hal.flash_erase_sector = flash_erase<FLASH_SECTOR_BYTES>;
  hal.flash_erase_block = flash_erase<FLASH_BLOCK_BYTES>;
  hal.flash_erase_chip = flash_erase_chip;
  hal.reg_read = reg_read;
  hal.reg_write = reg_write;
  hal.ram_write = ram_write;
  hal.ram_jump = ram_jump;
  hal.delay_us = delay_us;
  hal.run_app = run_app;
  // stub_init runs last, after every hook is set.
  stub_init(&_core->state, &_core->hal);
}

// Defined here, where Core is complete, since std::unique_ptr must see the full type to destroy
// it.
StubRunner::~StubRunner() = default;

void StubRunner::start() { stub_start(&_core->state); }

void StubRunner::rx(ByteView bytes) {
  stub_rx(&_core->state, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

bool StubRunner::poll() { return stub_poll(&_core->state); }

bool StubRunner::busy() const { return stub_busy(&_core->state); }

}  // namespace tovask::sim
