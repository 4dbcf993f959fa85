// Construction and the link layer of a connection: port, baud rate, control lines, frames.
#include "engine/loader/esp_loader.h"

#include <fmt/printf.h>

#include "engine/loader/errors.h"
#include "engine/loader/reset_lines.h"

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
  } catch (const SerialPortError& e) {
    // The port's own words say which port, and for a network port what its server answered.
    throw FatalError(fmt::sprintf("Failed to set baud rate %d. The driver may not support this rate. %s", baud, e.what()));
  }
}

Bytes ESPLoader::read() { return _slip_reader->read(); }

Bytes ESPLoader::read(const WaitDeadline& deadline) { return _slip_reader->read(deadline); }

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

void ESPLoader::_setRTS(bool state) { set_rts_applied(*_port, state); }

const LoaderFacts* ESPLoader::_loader_facts() const {
  const ChipFamily* family = _chip_family();
  if (family == nullptr) return nullptr;
  return IS_STUB() ? &family->stub : &family->rom;
}

// Without a family (the plain detection connection) the generic values apply; the SPI layout
// and the flash sizes exist only for a known family.
std::string_view ESPLoader::CHIP_NAME() const {
  const ChipFamily* family = _chip_family();
  return family ? family->chip_name : "Espressif device";
}
std::size_t ESPLoader::STATUS_BYTES_LENGTH() const {
  const LoaderFacts* facts = _loader_facts();
  return facts ? facts->status_bytes_length : 2;
}
std::uint32_t ESPLoader::FLASH_WRITE_SIZE() const {
  const LoaderFacts* facts = _loader_facts();
  return facts ? facts->flash_write_size : 0x400;
}
std::uint32_t ESPLoader::IROM_MAP_START() const {
  const ChipFamily* family = _chip_family();
  return family ? family->irom_map_start : 0x40200000;
}
std::uint32_t ESPLoader::IROM_MAP_END() const {
  const ChipFamily* family = _chip_family();
  return family ? family->irom_map_end : 0x40300000;
}
std::uint32_t ESPLoader::BOOTLOADER_FLASH_OFFSET() const {
  const ChipFamily* family = _chip_family();
  return family ? family->bootloader_flash_offset : 0;
}
std::uint32_t ESPLoader::SPI_REG_BASE() const {
  if (const ChipFamily* family = _chip_family()) return family->spi_reg_base;
  throw NotSupportedError(*this, "SPI_REG_BASE");
}
std::uint32_t ESPLoader::SPI_W0_OFFS() const {
  if (const ChipFamily* family = _chip_family()) return family->spi_w0_offs;
  throw NotSupportedError(*this, "SPI_W0_OFFS");
}
bool ESPLoader::SPI_HAS_MOSI_DLEN_REG() const {
  if (const ChipFamily* family = _chip_family()) return family->spi_has_mosi_dlen_reg;
  throw NotSupportedError(*this, "SPI_HAS_MOSI_DLEN_REG");
}
std::span<const FlashSizeCode> ESPLoader::FLASH_SIZES() const {
  if (const ChipFamily* family = _chip_family()) return family->flash_sizes;
  throw NotSupportedError(*this, "FLASH_SIZES");
}
const StubRecord* ESPLoader::STUB_CODE() const {
  const ChipFamily* family = _chip_family();
  return family && family->stub_code ? family->stub_code() : nullptr;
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
