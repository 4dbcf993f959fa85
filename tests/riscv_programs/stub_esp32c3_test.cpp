// The ESP32-C3 stub firmware (stub/esp32c3/, the committed record's ELF) on the bare emulated
// RISC-V core: its SRAM seen through both buses, a fake UART0 and a register file for the other
// peripherals, and the ROM functions it may call as intercepts. It must switch interrupts off,
// stop the watchdogs, attach the flash, greet, and then serve a register read and a baud change
// through the C3's UART registers. Only the core and the stub: the simulated board is not used.

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "protocol/loader_protocol.h"
#include "sim/riscv/core.h"
#include "support/riscv_elf.h"

namespace tovask::riscv_test {
namespace {

namespace rv = tovask::riscv;

constexpr std::uint32_t kDram = 0x3FC80000;
constexpr std::uint32_t kIram = 0x40380000;
constexpr std::uint32_t kSramSize = 0x60000;
constexpr std::uint32_t kRomStackTop = 0x3FCDE710;
constexpr std::uint32_t kReturnIntoRom = 0x40000400;  // where the stub must never return to

constexpr std::uint32_t kUartFifo = 0x60000000;
constexpr std::uint32_t kUartClkdiv = 0x60000014;
constexpr std::uint32_t kUartStatus = 0x6000001C;
constexpr std::uint32_t kUartClkConf = 0x60000078;
constexpr std::uint32_t kUartDate = 0x6000007C;

std::string hex(std::uint32_t value) {
  std::ostringstream out;
  out << "0x" << std::hex << value;
  return out.str();
}

constexpr std::uint32_t kSpi1 = 0x60002000;
constexpr std::uint32_t kSpi1Addr = kSpi1 + 0x04;
constexpr std::uint32_t kSpi1User = kSpi1 + 0x18;
constexpr std::uint32_t kSpi1User1 = kSpi1 + 0x1C;
constexpr std::uint32_t kSpi1RdStatus = kSpi1 + 0x2C;
constexpr std::uint32_t kSpi1W0 = kSpi1 + 0x58;
constexpr std::uint32_t kCmdWren = 1u << 30, kCmdRdsr = 1u << 27, kCmdPp = 1u << 25, kCmdSe = 1u << 24,
                        kCmdBe = 1u << 23;

// UART0 as the stub sees it: bytes the test queues wait in the receive FIFO (STATUS.RXFIFO_CNT
// in bits 0..9), the transmitter takes every byte at once (TXFIFO_CNT 0). SPI1 at the C3's
// offsets runs its fixed commands at once on a flash that is never busy: write enable sets
// the status's WEL bit, a status read puts the status in RD_STATUS, an erase or page program
// is logged (with the data in W0..) and clears WEL; a program or erase without WEL is logged
// as such. Every other peripheral register keeps what is written. Outside the peripherals: an
// access fault.
class FakePeripherals : public rv::Bus {
 public:
  std::deque<std::uint8_t> rx;
  std::vector<std::uint8_t> tx;
  std::map<std::uint32_t, std::uint32_t> regs{{kUartClkdiv, 347u | (3u << 20)},  // 115200 from 40 MHz
                                              // reset value: SCLK_DIV_NUM 1, XTAL selected
                                              {kUartClkConf, 0x03701000u},
                                              {kUartDate, 0x02008270u},
                                              // a user command left a dummy phase and 32-bit addresses
                                              {kSpi1User, 1u << 29},
                                              {kSpi1User1, 31u << 26}};
  std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;  // outside the UART FIFO, in order
  std::vector<std::string> flash_log;
  bool wel = false;

  bool load(std::uint32_t addr, unsigned size, std::uint32_t& value, std::uint32_t&) override {
    if (size != 4 || addr < 0x60000000 || addr >= 0x60100000) return false;
    if (addr == kUartFifo) {
      value = 0;
      if (!rx.empty()) {
        value = rx.front();
        rx.pop_front();
      }
    } else if (addr == kUartStatus) {
      value = static_cast<std::uint32_t>(rx.size() < 0x3FF ? rx.size() : 0x3FF);
    } else {
      auto it = regs.find(addr);
      value = it == regs.end() ? 0 : it->second;
    }
    return true;
  }
  bool store(std::uint32_t addr, unsigned size, std::uint32_t value, std::uint32_t&) override {
    if (size != 4 || addr < 0x60000000 || addr >= 0x60100000) return false;
    if (addr == kUartFifo) {
      tx.push_back(static_cast<std::uint8_t>(value));
      return true;
    }
    writes.emplace_back(addr, value);
    if (addr == kSpi1) {
      spi1_command(value);  // done at once: CMD reads 0
    } else {
      regs[addr] = value;
    }
    return true;
  }

  void spi1_command(std::uint32_t bits) {
    const std::uint32_t address = regs[kSpi1Addr];
    if (bits == kCmdWren) {
      wel = true;
    } else if (bits == kCmdRdsr) {
      regs[kSpi1RdStatus] = wel ? 0x02 : 0x00;
    } else if (bits == kCmdSe || bits == kCmdBe || bits == kCmdPp) {
      std::string entry = !wel ? "without write enable: " : "";
      const bool plain = (regs[kSpi1User] & (1u << 29)) == 0 && (regs[kSpi1User1] >> 26) == 23;
      entry += plain ? "" : "controller not prepared: ";
      if (bits == kCmdPp) {
        entry += "PP " + hex(address & 0xFFFFFF) + " " + std::to_string(address >> 24) + " bytes";
        for (std::uint32_t i = 0; i < (address >> 24) / 4; ++i) entry += " " + hex(regs[kSpi1W0 + 4 * i]);
      } else {
        entry += std::string(bits == kCmdSe ? "SE " : "BE ") + hex(address);
      }
      flash_log.push_back(entry);
      wel = false;
    } else {
      flash_log.push_back("unexpected command " + hex(bits));
    }
  }
};

std::vector<std::uint8_t> slip(const std::vector<std::uint8_t>& packet) {
  std::vector<std::uint8_t> out{LOADER_SLIP_END};
  for (std::uint8_t b : packet) {
    if (b == LOADER_SLIP_END) {
      out.insert(out.end(), {LOADER_SLIP_ESC, LOADER_SLIP_ESC_END});
    } else if (b == LOADER_SLIP_ESC) {
      out.insert(out.end(), {LOADER_SLIP_ESC, LOADER_SLIP_ESC_ESC});
    } else {
      out.push_back(b);
    }
  }
  out.push_back(LOADER_SLIP_END);
  return out;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t get32(const std::vector<std::uint8_t>& in, std::size_t at) {
  return in[at] | in[at + 1] << 8 | in[at + 2] << 16 | static_cast<std::uint32_t>(in[at + 3]) << 24;
}

std::vector<std::uint8_t> request(std::uint8_t op, const std::vector<std::uint32_t>& words,
                                  const std::vector<std::uint8_t>& data = {}) {
  const std::size_t size = 4 * words.size() + data.size();
  std::vector<std::uint8_t> packet{LOADER_DIRECTION_REQUEST, op, static_cast<std::uint8_t>(size),
                                   static_cast<std::uint8_t>(size >> 8)};
  std::uint32_t checksum = LOADER_CHECKSUM_SEED;
  for (std::uint8_t b : data) checksum ^= b;
  put32(packet, data.empty() ? 0 : checksum);
  for (std::uint32_t w : words) put32(packet, w);
  packet.insert(packet.end(), data.begin(), data.end());
  return slip(packet);
}

// The packets in what the stub sent, unescaped.
std::vector<std::vector<std::uint8_t>> frames(const std::vector<std::uint8_t>& line) {
  std::vector<std::vector<std::uint8_t>> out;
  std::vector<std::uint8_t> current;
  bool escape = false;
  for (std::uint8_t b : line) {
    if (b == LOADER_SLIP_END) {
      if (!current.empty()) out.push_back(current);
      current.clear();
    } else if (escape) {
      current.push_back(b == LOADER_SLIP_ESC_END ? LOADER_SLIP_END : LOADER_SLIP_ESC);
      escape = false;
    } else if (b == LOADER_SLIP_ESC) {
      escape = true;
    } else {
      current.push_back(b);
    }
  }
  return out;
}

class StubEsp32c3 : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(TOVASK_STUB_ESP32C3_ELF).empty()) {
      GTEST_SKIP() << "the stub firmware is not built here (TOVASK_STUB_FIRMWARE off)";
    }
    const RiscvElf elf(TOVASK_STUB_ESP32C3_ELF);
    std::memset(sram.data(), 0xA5, sram.size());  // the ROM loader does not clear RAM
    for (const RiscvElf::Segment& s : elf.segments) {
      const std::uint32_t base = s.addr >= kIram ? kIram : kDram;
      ASSERT_GE(s.addr, base);
      ASSERT_LE(s.addr - base + s.memory_size, kSramSize) << "segment at " << hex(s.addr);
      std::memcpy(sram.data() + (s.addr - base), s.data.data(), s.data.size());
    }
    core.map({kDram, kSramSize, sram.data(), false, true});
    core.map({kIram, kSramSize, sram.data(), true, true});
    // The ROM functions the stub calls at start and in these commands (all on the list the
    // board serves), each logging its arguments (the delay is not logged); all return 0.
    const std::map<std::uint32_t, std::pair<const char*, unsigned>> rom = {
        {0x4000071C, {"efuse_get_spiconfig", 0}},
        {0x40000164, {"spiflash_attach", 2}},
        {0x40000134, {"spiflash_config_param", 6}},
    };
    for (const auto& [addr, fn] : rom) {
      const std::string name = fn.first;
      const unsigned args = fn.second;
      core.intercept(addr, [this, name, args](rv::Core& c) {
        std::string call = name + "(";
        for (unsigned i = 0; i < args; ++i) call += (i ? "," : "") + hex(c.arg(i));
        calls.push_back(call + ")");
        c.return_from_call(0);
      });
    }
    core.intercept(0x40000050, [](rv::Core& c) { c.return_from_call(0); });  // ets_delay_us
    core.intercept(kReturnIntoRom, [](rv::Core& c) { c.halt("the stub returned into the ROM"); });
    core.reset();
    core.set_pc(elf.entry);
    core.set_x(1, kReturnIntoRom);
    core.set_x(2, kRomStackTop - 0x100);
    ASSERT_TRUE(core.write_csr(0x300, 0x8));  // mstatus.MIE on, as the loader may leave it
  }

  // Runs until `done` holds, or fails after a generous budget (the core's cycles, not time).
  template <typename Done>
  void run_until(Done done, const char* what) {
    for (int slice = 0; slice < 400 && !done(); ++slice) {
      const rv::Stop stop = core.run(50000);
      ASSERT_TRUE(stop == rv::Stop::budget) << what << ": " << core.halt_reason() << "\n" << core.crash_report();
    }
    ASSERT_TRUE(done()) << what << ": not within the budget; sent so far: " << bus.tx.size() << " bytes";
  }

  void run_until_frames(std::size_t count) {
    run_until([&] { return frames(bus.tx).size() >= count; }, "waiting for the stub's answer");
  }

  std::vector<std::uint8_t> sram = std::vector<std::uint8_t>(kSramSize);
  FakePeripherals bus;
  rv::Core core{rv::CoreConfig::esp32c3(), bus};
  std::vector<std::string> calls;
};

TEST_F(StubEsp32c3, StartsWithInterruptsOffWatchdogsStoppedFlashAttachedAndGreets) {
  run_until_frames(1);
  EXPECT_EQ(frames(bus.tx)[0], (std::vector<std::uint8_t>{'O', 'H', 'A', 'I'}));
  EXPECT_EQ(bus.tx.front(), LOADER_SLIP_END);
  std::uint32_t mstatus = 0;
  ASSERT_TRUE(core.read_csr(0x300, mstatus));
  EXPECT_EQ(mstatus & 0x8u, 0u) << "mstatus.MIE";
  EXPECT_GE(core.x(2), 0x3FC90000u) << "the stub's own stack";
  EXPECT_LT(core.x(2), 0x3FCCAE00u) << "the stub's own stack";

  // Each watchdog unlocked with its key, changed, locked again; the super watchdog fed by
  // hardware (bit 31 set, the rest kept).
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> watchdogs = {
      {0x600080A8, 0x50D83AA1}, {0x60008090, 0}, {0x600080A8, 0},
      {0x600080B0, 0x8F1D312A}, {0x600080AC, 0x80000000}, {0x600080B0, 0},
      {0x6001F064, 0x50D83AA1}, {0x6001F048, 0x00400000}, {0x6001F064, 0},
  };
  ASSERT_GE(bus.writes.size(), watchdogs.size());
  for (std::size_t i = 0; i < watchdogs.size(); ++i) {
    EXPECT_EQ(hex(bus.writes[i].first), hex(watchdogs[i].first)) << "write " << i;
    EXPECT_EQ(hex(bus.writes[i].second), hex(watchdogs[i].second)) << "write " << i;
  }
  // Attached on the eFuse pads (0: the default ones), then the default geometry: 16 MiB,
  // 64 KiB blocks, 4 KiB sectors, 256-byte pages.
  EXPECT_EQ(calls, (std::vector<std::string>{"efuse_get_spiconfig()", "spiflash_attach(0x0,0x0)",
                                             "spiflash_config_param(0x0,0x1000000,0x10000,0x1000,0x100,0xffff)"}));
}

TEST_F(StubEsp32c3, ReadsARegisterAndChangesTheBaudRateThroughTheC3Layout) {
  run_until_frames(1);
  for (std::uint8_t b : request(LOADER_OP_READ_REG, {kUartDate})) bus.rx.push_back(b);
  run_until_frames(2);
  const std::vector<std::uint8_t> answer = frames(bus.tx)[1];
  ASSERT_EQ(answer.size(), 10u);
  EXPECT_EQ(answer[0], LOADER_DIRECTION_RESPONSE);
  EXPECT_EQ(answer[1], LOADER_OP_READ_REG);
  EXPECT_EQ(hex(get32(answer, 4)), "0x2008270");
  EXPECT_EQ(answer[8], LOADER_STATUS_SUCCESS);

  // 921600 from 40 MHz: 694/16 = CLKDIV 43, FRAG 6; the prescaler SCLK_DIV_NUM (bits 12..19)
  // cleared, the clock selection and enables kept.
  for (std::uint8_t b : request(LOADER_OP_CHANGE_BAUDRATE, {921600, 115200})) bus.rx.push_back(b);
  run_until([&] { return bus.regs[kUartClkdiv] != (347u | (3u << 20)); }, "waiting for the new divider");
  EXPECT_EQ(hex(bus.regs[kUartClkdiv]), hex(43u | (6u << 20)));
  EXPECT_EQ(hex(bus.regs[kUartClkConf]), "0x3700000");
  const auto all = frames(bus.tx);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2][1], LOADER_OP_CHANGE_BAUDRATE);
  EXPECT_EQ(all[2][8], LOADER_STATUS_SUCCESS);
}

TEST_F(StubEsp32c3, PipelinedWriteErasesAndProgramsThroughSpi1AtTheC3Offsets) {
  run_until_frames(1);
  // 64 bytes at 0x10000: the sector erased, then two 32-byte page programs started by command,
  // each after a write enable, on a controller set to no dummy phase and 24-bit addresses.
  std::vector<std::uint8_t> data(64);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i + 1);
  // Each request once the answer to the one before is in, as a host sends them.
  const std::vector<std::vector<std::uint8_t>> requests = {
      request(LOADER_OP_FLASH_BEGIN, {64, 1, 64, 0x10000}),
      request(LOADER_OP_FLASH_DATA, {64, 0, 0, 0}, data),
      request(LOADER_OP_FLASH_END, {1}),
  };
  for (std::size_t i = 0; i < requests.size(); ++i) {
    bus.rx.insert(bus.rx.end(), requests[i].begin(), requests[i].end());
    run_until_frames(i + 2);
    const std::vector<std::uint8_t> answer = frames(bus.tx)[i + 1];
    ASSERT_EQ(answer.size(), 10u);
    EXPECT_EQ(answer[1], requests[i][2]) << "answer " << i;
    EXPECT_EQ(answer[8], LOADER_STATUS_SUCCESS) << "answer " << i << ", status " << int(answer[9]);
  }
  EXPECT_EQ(bus.flash_log,
            (std::vector<std::string>{
                "SE 0x10000",
                "PP 0x10000 32 bytes 0x4030201 0x8070605 0xc0b0a09 0x100f0e0d 0x14131211 0x18171615 0x1c1b1a19 0x201f1e1d",
                "PP 0x10020 32 bytes 0x24232221 0x28272625 0x2c2b2a29 0x302f2e2d 0x34333231 0x38373635 0x3c3b3a39 0x403f3e3d",
            }));
}

}  // namespace
}  // namespace tovask::riscv_test
