#include "sim/uart_model.h"

#include <algorithm>

namespace tovask::sim {

namespace {

constexpr std::uint32_t FIFO = 0x00, INT_RAW = 0x04, INT_ST = 0x08, INT_ENA = 0x0C, INT_CLR = 0x10, CLKDIV = 0x14,
                        STATUS = 0x1C, CONF0 = 0x20, CONF1 = 0x24, MEM_RX_STATUS = 0x60;
constexpr std::uint32_t INT_RXFIFO_FULL = 1u << 0, INT_RXFIFO_OVF = 1u << 4, INT_RXFIFO_TOUT = 1u << 8;
constexpr std::uint32_t CONF0_RXFIFO_RST = 1u << 17, CONF0_TXFIFO_RST = 1u << 18;
constexpr std::uint32_t BITS_PER_BYTE = 10;  // start, 8 data, stop
// Where the receive FIFO sits in the UART's memory, in the pointers' units.
constexpr std::uint32_t RX_MEMORY_BASE = 0x200;
constexpr std::uint8_t GARBLED = 0x00;

}  // namespace

UartModel::UartModel(const UartLayout& layout, std::uint64_t clock_hz, Hooks& hooks)
    : _layout(layout), _clock_hz(clock_hz), _hooks(hooks) {
  reset();
}

void UartModel::reset() {
  _rx_queue.clear();
  _rx_fifo.clear();
  _tx.clear();
  _rx_last = _tx_last = 0;
  _rx_read = _rx_written = 0;
  _int_raw = 0;
  // The ROM loader receives through its interrupt handler: the receive interrupts are armed.
  _int_ena = INT_RXFIFO_FULL | INT_RXFIFO_TOUT;
  _conf0 = 0x1C;  // 8 data bits, 1 stop bit
  _conf1 = 0x01;
  _clk_conf = _layout.clk_conf_at_entry;
  _idle_polls = 0;
  set_rate(115200);
}

bool UartModel::owns(std::uint32_t addr) const {
  if (_layout.fifo_write_alias && addr - _layout.fifo_write_alias < 4) return true;
  std::uint32_t offset = addr - _layout.base;
  if (offset >= WINDOW_BYTES) return false;
  if (_layout.clk_conf && (offset & ~3u) == _layout.clk_conf) return true;
  switch (offset & ~3u) {
    case FIFO: case INT_RAW: case INT_ST: case INT_ENA: case INT_CLR: case CLKDIV: case STATUS: case CONF0: case CONF1:
      return true;
    case MEM_RX_STATUS:
      return _layout.rx_pointers;
    default:
      return false;  // the rest (identity registers, unused ones) is plain memory
  }
}

std::uint32_t UartModel::_clkdiv_mask() const {
  const std::uint32_t integer = (1u << _layout.clkdiv_bits) - 1;
  return _layout.fractional_divider ? integer | 0xFu << 20 : integer;
}

std::uint32_t UartModel::_sclk_divider() const {
  return _layout.clk_conf ? ((_clk_conf >> 12) & 0xFF) + 1 : 1;
}

void UartModel::set_rate(std::uint32_t baud) {
  if (baud == 0) return;
  if (_layout.clk_conf) {
    // As the ROM sets it: sixteenths of the divided clock per bit, rounded down.
    std::uint64_t sixteenths = _clock_hz * 16 / (std::uint64_t{baud} * _sclk_divider());
    _clkdiv = static_cast<std::uint32_t>(((sixteenths & 0xF) << 20) | ((sixteenths >> 4) & _clkdiv_mask() & 0xFFFFF));
  } else if (_layout.fractional_divider) {
    std::uint64_t sixteenths = (_clock_hz * 16 + baud / 2) / baud;
    _clkdiv = static_cast<std::uint32_t>(((sixteenths & 0xF) << 20) | ((sixteenths >> 4) & 0xFFFFF));
  } else {
    _clkdiv = static_cast<std::uint32_t>(((_clock_hz + baud / 2) / baud) & 0xFFFFF);
  }
}

std::uint32_t UartModel::baud() const {
  std::uint64_t sixteenths = std::uint64_t{_clkdiv & _clkdiv_mask() & 0xFFFFF} * 16;
  if (_layout.fractional_divider) sixteenths += (_clkdiv >> 20) & 0xF;
  sixteenths *= _sclk_divider();
  if (sixteenths == 0) return 0;
  return static_cast<std::uint32_t>((_clock_hz * 16 + sixteenths / 2) / sixteenths);
}

std::uint64_t UartModel::_byte_cycles() const {
  std::uint32_t rate = baud();
  if (rate == 0) return _clock_hz;  // a divider of 0 stops the line: a second per byte
  return std::max<std::uint64_t>(1, _clock_hz * BITS_PER_BYTE / rate);
}

void UartModel::receive(ByteView bytes, std::uint64_t now) {
  std::uint64_t gap = _byte_cycles();
  std::uint64_t at = std::max(now, _rx_last);
  for (std::uint8_t byte : bytes) {
    at += gap;
    _rx_queue.push_back({byte, at});
  }
  _rx_last = at;
}

void UartModel::pump(std::uint64_t now) {
  std::uint64_t lost = 0;
  while (!_rx_queue.empty() && _rx_queue.front().arrival <= now) {
    if (_rx_fifo.size() < FIFO_BYTES) {
      _rx_fifo.push_back(_rx_queue.front().byte);
      ++_rx_written;
    } else {
      ++lost;
    }
    _rx_queue.pop_front();
  }
  if (lost) {
    _int_raw |= INT_RXFIFO_OVF;
    _hooks.uart_fault("rx-overflow", lost);
  }
  Bytes out;
  while (!_tx.empty() && _tx.front().end <= now) {
    out.push_back(_tx.front().byte);
    _tx.pop_front();
  }
  if (!out.empty()) _hooks.uart_output(out);
  _update_interrupts();
}

double UartModel::drain(std::uint64_t now) {
  pump(now);
  Bytes out;
  for (const TxByte& b : _tx) out.push_back(b.byte);
  _tx.clear();
  if (!out.empty()) _hooks.uart_output(out);
  const std::uint64_t left = _tx_last > now ? _tx_last - now : 0;
  return static_cast<double>(left) / static_cast<double>(_clock_hz);
}

std::uint64_t UartModel::next_event() const {
  std::uint64_t next = 0;
  if (!_rx_queue.empty()) next = _rx_queue.front().arrival;
  if (!_tx.empty()) {
    // The FIFO count changes when the next byte starts, the line goes idle when it ends.
    std::uint64_t tx = _tx.front().end;
    next = next ? std::min(next, tx) : tx;
  }
  return next;
}

std::uint32_t UartModel::_tx_fifo_count(std::uint64_t now) const {
  return static_cast<std::uint32_t>(
      std::count_if(_tx.begin(), _tx.end(), [now](const TxByte& b) { return b.start > now; }));
}

bool UartModel::_transmitting(std::uint64_t now) const { return _tx_last > now; }

std::uint32_t UartModel::_status(std::uint64_t now) const {
  auto rx = static_cast<std::uint32_t>(std::min<std::size_t>(_rx_fifo.size(), 0xFF));
  std::uint32_t tx = std::min<std::uint32_t>(_tx_fifo_count(now), 0xFF);
  std::uint32_t status = rx | tx << 16;
  // The transmitter's state machine (ESP32): 0 once the last stop bit is out.
  if (_layout.rx_pointers && _transmitting(now)) status |= 2u << 24;
  return status | 1u << 15 | 1u << 31;  // RXD and TXD lines idle high
}

std::uint32_t UartModel::_rx_pointers() const {
  std::uint32_t rd = RX_MEMORY_BASE + _rx_read % FIFO_BYTES;
  std::uint32_t wr = RX_MEMORY_BASE + _rx_written % FIFO_BYTES;
  return (rd & 0x7FF) << 2 | (wr & 0x7FF) << 13;
}

std::uint8_t UartModel::_pop_rx() {
  if (_rx_fifo.empty()) return 0;  // an empty FIFO reads as the last value: here 0
  std::uint8_t byte = _rx_fifo.front();
  _rx_fifo.pop_front();
  ++_rx_read;
  return byte;
}

void UartModel::_push_tx(std::uint8_t byte, std::uint64_t now) {
  if (_tx_fifo_count(now) >= FIFO_BYTES) {
    _hooks.uart_fault("tx-overflow", 1);
    return;
  }
  std::uint64_t start = std::max(now, _tx_last);
  std::uint64_t end = start + _byte_cycles();
  _tx.push_back({byte, start, end});
  _tx_last = end;
}

void UartModel::_set_divider(std::uint32_t value, std::uint64_t now) {
  _set_clock(_clk_conf, value & _clkdiv_mask(), now, true);
}

void UartModel::_set_clock(std::uint32_t clk_conf, std::uint32_t clkdiv, std::uint64_t now, bool divider_written) {
  std::uint32_t old_rate = baud();
  _clk_conf = clk_conf;
  _clkdiv = clkdiv;
  if (!divider_written && baud() == old_rate) return;
  // Whatever is still in the FIFO or the shift register now leaves at a rate the far end
  // does not expect.
  std::uint64_t garbled = 0;
  for (TxByte& b : _tx) {
    b.byte = GARBLED;
    ++garbled;
  }
  if (garbled) _hooks.uart_fault("tx-garbled", garbled);
  // Bytes already on their way arrive at the new rate from here on.
  std::uint64_t gap = _byte_cycles();
  std::uint64_t at = now;
  for (RxByte& b : _rx_queue) b.arrival = at += gap;
  if (!_rx_queue.empty()) _rx_last = at;
  if (baud() != old_rate) _hooks.uart_rate(baud());
}

void UartModel::_update_interrupts() {
  std::uint32_t threshold = std::max<std::uint32_t>(1, _conf1 & 0x7F);
  if (_rx_fifo.size() >= threshold) _int_raw |= INT_RXFIFO_FULL;
  if (!_rx_fifo.empty()) _int_raw |= INT_RXFIFO_TOUT;
}

std::uint32_t UartModel::_polled(std::uint32_t value, std::uint32_t& last) {
  // A read that shows something new (the transmitter gone idle, a byte arrived) is what the
  // program was waiting for: the streak starts again, so the program sees it and goes on.
  if (value != last) {
    last = value;
    _idle_polls = 0;
  } else {
    ++_idle_polls;
  }
  return value;
}

std::uint32_t UartModel::read(std::uint32_t addr, std::uint64_t now) {
  pump(now);
  std::uint32_t offset = addr - _layout.base;
  if (_layout.fifo_write_alias && addr - _layout.fifo_write_alias < 4) {
    // Reading the FIFO through the second bus is unreliable on the chip.
    _hooks.uart_fault("rx-fifo-alias-read", 1);
    _idle_polls = 0;
    return _pop_rx();
  }
  if (_layout.clk_conf && (offset & ~3u) == _layout.clk_conf) return _clk_conf;
  switch (offset & ~3u) {
    case FIFO:
      _idle_polls = 0;
      return _pop_rx();
    case INT_RAW:
      return _int_raw;
    case INT_ST:
      return _int_raw & _int_ena;
    case INT_ENA:
      return _int_ena;
    case CLKDIV:
      return _clkdiv;
    case STATUS:
      return _polled(_status(now), _last_status);
    case CONF0:
      return _conf0;
    case CONF1:
      return _conf1;
    case MEM_RX_STATUS:
      if (_layout.rx_pointers) return _polled(_rx_pointers(), _last_pointers);
      return 0;
    default:
      return 0;
  }
}

void UartModel::write(std::uint32_t addr, std::uint32_t value, std::uint64_t now) {
  pump(now);
  _idle_polls = 0;
  if (_layout.fifo_write_alias && addr - _layout.fifo_write_alias < 4) {
    _push_tx(static_cast<std::uint8_t>(value), now);
    return;
  }
  if (_layout.clk_conf && ((addr - _layout.base) & ~3u) == _layout.clk_conf) {
    _set_clock(value, _clkdiv, now, false);
    return;
  }
  switch ((addr - _layout.base) & ~3u) {
    case FIFO:
      _push_tx(static_cast<std::uint8_t>(value), now);
      break;
    case INT_ENA:
      _int_ena = value & 0x7FFFF;
      break;
    case INT_CLR:
      _int_raw &= ~value;
      _update_interrupts();
      break;
    case CLKDIV:
      _set_divider(value, now);
      break;
    case CONF0:
      if (value & CONF0_RXFIFO_RST & ~_conf0) {
        if (_layout.rx_pointers) {
          // The ESP32's receive FIFO reset does not work: the bytes stay.
          _hooks.uart_fault("rx-fifo-reset-ignored", 1);
        } else {
          _rx_read += static_cast<std::uint32_t>(_rx_fifo.size());
          _rx_fifo.clear();
        }
      }
      if (value & CONF0_TXFIFO_RST & ~_conf0)
        std::erase_if(_tx, [now](const TxByte& b) { return b.start > now; });
      _conf0 = value;
      break;
    case CONF1:
      _conf1 = value;
      break;
    default:
      break;
  }
}

}  // namespace tovask::sim
