// Construction and the link layer of a connection: port, baud rate, control lines, frames.
#include "engine/loader/esp_loader.h"

#include <fmt/printf.h>

#include "engine/loader/errors.h"

namespace tovask {

ESPLoader::ESPLoader(const std::string& port, std::uint32_t baud, bool trace_enabled)
    : ESPLoader(open_loader_port(port), baud, trace_enabled) {}

ESPLoader::ESPLoader(std::shared_ptr<SerialPort> port, std::uint32_t baud, bool trace_enabled)
    : _port(std::move(port)), _trace(trace_enabled) {
  _slip_reader = std::make_unique<SlipReader>(*_port, _trace);
  _set_port_baudrate(baud);
  // Port kinds without a write time-out are fine: writes are then unbounded.
  _port->set_write_timeout(DEFAULT_SERIAL_WRITE_TIMEOUT);
}

ESPLoader::ESPLoader(TakeOver, ESPLoader& rom) : _port(rom._port), _trace(rom._trace.enabled()) { flush_input(); }

std::shared_ptr<SerialPort> open_loader_port(const std::string& name) {
  auto port = open_serial_port(name);
  port->set_read_timeout(STANDING_READ_TIMEOUT);
  return port;
}

void ESPLoader::_set_port_baudrate(std::uint32_t baud) {
  try {
    _port->set_baudrate(baud);
  } catch (const SerialPortError&) {
    throw FatalError(fmt::sprintf("Failed to set baud rate %d. The driver may not support this rate.", baud));
  }
}

Bytes ESPLoader::read() { return _slip_reader->read(); }

void ESPLoader::write(ByteView packet) {
  Bytes frame = slip_encode(packet);
  trace("Write %d bytes: %s", frame.size(), HexFormatter(frame));
  _port->write(frame);
}

void ESPLoader::flush_input() {
  _port->reset_input_buffer();
  _slip_reader = std::make_unique<SlipReader>(*_port, _trace);
}

void ESPLoader::_setDTR(bool state) { _port->set_dtr(state); }

void ESPLoader::_setRTS(bool state) {
  _port->set_rts(state);
  // Some USB-serial drivers only apply an RTS change together with a DTR update.
  _port->set_dtr(_port->dtr());
}

std::uint32_t ESPLoader::SPI_REG_BASE() const { throw NotSupportedError(*this, "SPI_REG_BASE"); }
std::uint32_t ESPLoader::SPI_W0_OFFS() const { throw NotSupportedError(*this, "SPI_W0_OFFS"); }
bool ESPLoader::SPI_HAS_MOSI_DLEN_REG() const { throw NotSupportedError(*this, "SPI_HAS_MOSI_DLEN_REG"); }
const std::vector<FlashSizeCode>& ESPLoader::FLASH_SIZES() const {
  throw NotSupportedError(*this, "FLASH_SIZES");
}

std::string ESPLoader::get_chip_description() { throw NotSupportedError(*this, "get_chip_description"); }
std::vector<std::string> ESPLoader::get_chip_features() {
  throw NotSupportedError(*this, "get_chip_features");
}
std::uint32_t ESPLoader::chip_id() { throw NotSupportedError(*this, "chip_id"); }
Bytes ESPLoader::read_mac() { throw NotSupportedError(*this, "read_mac"); }
void ESPLoader::override_vddsdio(const std::string&) { throw NotSupportedError(*this, "override_vddsdio"); }
std::unique_ptr<ESPLoader> ESPLoader::make_stub_loader() { throw NotSupportedError(*this, "run_stub"); }

}  // namespace tovask
