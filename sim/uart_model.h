#pragma once
// UART0 as a program running on the emulated chip sees it: a 128-byte receive FIFO that the
// host's bytes enter at the line rate, a 128-byte transmit FIFO drained at the line rate, the
// status counts, the interrupt bits and the clock divider. Time is the core's cycle count;
// the UART and the CPU run from the same clock under the ROM loader. The rate the program
// sets through the divider is the rate the board then listens and talks at.

#include <cstdint>
#include <deque>
#include <string_view>

#include "engine/common/bytes.h"
#include "sim/chip_profile.h"

namespace tovask::sim {

class UartModel {
 public:
  class Hooks {
   public:
    virtual ~Hooks() = default;
    // Bytes that have left the transmitter, in order.
    virtual void uart_output(ByteView bytes) = 0;
    // The program changed the divider: the line now runs at this rate.
    virtual void uart_rate(std::uint32_t baud) = 0;
    // Something a real chip would get wrong ("rx-overflow", "tx-overflow", "tx-garbled",
    // "rx-fifo-reset-ignored"); the board logs it and tests treat it as a failure.
    virtual void uart_fault(std::string_view what, std::uint64_t count) = 0;
  };

  static constexpr std::uint32_t FIFO_BYTES = 128;
  static constexpr std::uint32_t WINDOW_BYTES = 0x80;

  UartModel(const UartLayout& layout, std::uint64_t clock_hz, Hooks& hooks);

  // The registers it models; the others in its window are left to plain memory.
  bool owns(std::uint32_t addr) const;
  std::uint32_t read(std::uint32_t addr, std::uint64_t now);
  void write(std::uint32_t addr, std::uint32_t value, std::uint64_t now);

  // Host bytes arriving from `now` on, one byte time apart (after any still on the way).
  void receive(ByteView bytes, std::uint64_t now);
  // Moves time forward: arrived bytes enter the receive FIFO, sent bytes leave.
  void pump(std::uint64_t now);
  // The CPU has stopped: the transmitter still sends what its FIFO holds. Hands it all out
  // and returns the line time, in seconds, its last byte still needs from `now`.
  double drain(std::uint64_t now);
  // When something next changes on its own (a byte arrives or leaves); 0 when nothing will.
  std::uint64_t next_event() const;
  // The program has asked for the status many times in a row and seen nothing change.
  bool polling_idle() const { return _idle_polls >= IDLE_POLLS; }
  void clear_polling() { _idle_polls = 0; }
  bool interrupt() const { return (_int_raw & _int_ena) != 0; }

  // The divider the ROM loader's rate detection leaves for the host's rate.
  void set_rate(std::uint32_t baud);
  std::uint32_t baud() const;
  void reset();

  // Status reads with nothing to do in a row that make a polling loop idle.
  static constexpr unsigned IDLE_POLLS = 32;

 private:
  struct TxByte {
    std::uint8_t byte;
    std::uint64_t start, end;
  };
  struct RxByte {
    std::uint8_t byte;
    std::uint64_t arrival;
  };

  std::uint64_t _byte_cycles() const;
  // Counts a status-like read towards an idle streak, or restarts it when the value changed.
  std::uint32_t _polled(std::uint32_t value, std::uint32_t& last);
  std::uint32_t _tx_fifo_count(std::uint64_t now) const;
  bool _transmitting(std::uint64_t now) const;
  std::uint32_t _status(std::uint64_t now) const;
  std::uint32_t _rx_pointers() const;
  std::uint8_t _pop_rx();
  void _push_tx(std::uint8_t byte, std::uint64_t now);
  void _set_divider(std::uint32_t value, std::uint64_t now);
  // New clock divider settings. A write to the divider itself restarts the transmitter and
  // the receiver's timing; CLK_CONF (other bits besides) only when the rate changes.
  void _set_clock(std::uint32_t clk_conf, std::uint32_t clkdiv, std::uint64_t now, bool divider_written);
  std::uint32_t _clkdiv_mask() const;
  std::uint32_t _sclk_divider() const;  // SCLK_DIV_NUM + 1 (1 without CLK_CONF)
  void _update_interrupts();

  UartLayout _layout;
  std::uint64_t _clock_hz;
  Hooks& _hooks;
  std::deque<RxByte> _rx_queue;
  std::deque<std::uint8_t> _rx_fifo;
  std::deque<TxByte> _tx;
  std::uint64_t _rx_last = 0;  // arrival of the last queued byte
  std::uint64_t _tx_last = 0;  // end of the last byte sent
  std::uint32_t _rx_read = 0, _rx_written = 0;  // FIFO memory pointers, counted in bytes
  std::uint32_t _clkdiv = 0;
  std::uint32_t _int_raw = 0, _int_ena = 0;
  std::uint32_t _conf0 = 0, _conf1 = 0;
  std::uint32_t _clk_conf = 0;
  unsigned _idle_polls = 0;
  std::uint32_t _last_status = 0, _last_pointers = 0;  // what the last such reads showed
};

}  // namespace tovask::sim
