// Construction, the class constants answered from the family's facts, and the link and
// command operations, which the connection's link carries out.
#include "engine/loader/esp_loader.h"

#include <fmt/printf.h>

#include "engine/loader/errors.h"
#include "protocol/loader_checksum.h"

namespace tovask {

// Opening by name goes through open_loader_port, so the port already has the standing read
// time-out before the adopting constructor sets the baud rate.
ESPLoader::ESPLoader(const std::string& port, std::uint32_t baud, bool trace_enabled)
    : ESPLoader(open_loader_port(port), baud, trace_enabled) {}

ESPLoader::ESPLoader(std::shared_ptr<SerialPort> port, std::uint32_t baud, bool trace_enabled)
    : _link(std::make_unique<LoaderLink>(std::move(port), trace_enabled)) {
  // The baud rate is set on the link, not straight on the port, so that the link and the port
  // agree on it from the first command.
  _set_port_baudrate(baud);
  // Port kinds without a write time-out are fine: writes are then unbounded.
  _link->port()->set_write_timeout(DEFAULT_SERIAL_WRITE_TIMEOUT);
}

// The stub connection shares the ROM connection's port and trace setting but gets a new
// LoaderLink, so nothing read or buffered by the ROM link carries over; the baud rate is not
// touched, and the port keeps whatever rate the ROM exchange left it at.
ESPLoader::ESPLoader(TakeOver, ESPLoader& rom)
    : _link(std::make_unique<LoaderLink>(rom.port(), rom.trace_enabled())) {
  // Discards whatever input is still pending, so leftovers of the ROM exchange are not read as the
  // stub's first answer.
  flush_input();
}

std::shared_ptr<SerialPort> open_loader_port(const std::string& name) {
  auto port = open_serial_port(name);
  port->set_read_timeout(STANDING_READ_TIMEOUT);
  return port;
}

void ESPLoader::_set_port_baudrate(std::uint32_t baud) { _link->set_baudrate(baud); }
Bytes ESPLoader::read() { return _link->read(); }
Bytes ESPLoader::read(const WaitDeadline& deadline) { return _link->read(deadline); }
void ESPLoader::write(ByteView packet) { _link->write(packet); }
void ESPLoader::flush_input() { _link->flush_input(); }
void ESPLoader::_setDTR(bool state) { _link->set_dtr(state); }
void ESPLoader::_setRTS(bool state) { _link->set_rts(state); }

// A static helper: the running state starts at ESP_CHECKSUM_MAGIC unless a caller continues from
// an earlier state.
std::uint8_t ESPLoader::checksum(ByteView data, std::uint8_t state) { return loader_checksum(data, state); }

// With no opcode nothing is sent and the first response frame is taken; with wait_response false
// the result is always empty.
std::optional<CommandResponse> ESPLoader::command(std::optional<std::uint8_t> op, ByteView data,
                                                  std::uint32_t chk, bool wait_response, double timeout) {
  return _link->command(op, data, chk, wait_response, timeout);
}

CommandResult ESPLoader::check_command(std::string_view op_description, std::uint8_t op, ByteView data,
                                       std::uint32_t chk, double timeout) {
  // The facts decide how many status bytes end the answer and whether a stub failure code is put
  // in words, so the same opcode is checked differently on a ROM and on a stub connection.
  return _link->check_command(loader_facts(), op_description, op, data, chk, timeout);
}

// Returns the response's value word; an empty answer or a non-zero first status byte throws
// FatalError.
std::uint32_t ESPLoader::read_reg(std::uint32_t addr) { return _link->read_reg(addr); }

CommandResult ESPLoader::write_reg(std::uint32_t addr, std::uint32_t value, std::uint32_t mask,
                                   std::uint32_t delay_us) {
  // The default mask MAX_UINT32 and delay 0 make this a plain write; the answer's status is
  // checked like any other command.
  return _link->write_reg(loader_facts(), addr, value, mask, delay_us);
}

// Built anew on every call from the current per-class constants; on the plain detection connection
// the first of these getters throws NotSupportedError before any command goes out.
SpiFlashRegisters ESPLoader::spi_flash_registers() {
  return SpiFlashRegisters(*_link, loader_facts(),
                           {SPI_REG_BASE(), SPI_W0_OFFS(), SPI_HAS_MOSI_DLEN_REG(), SPI_USR_OFFS()});
}

std::uint32_t ESPLoader::run_spiflash_command(std::uint8_t spiflash_command, ByteView data,
                                              std::uint32_t read_bits) {
  return spi_flash_registers().run_spiflash_command(spiflash_command, data, read_bits);
}
std::uint32_t ESPLoader::read_status(unsigned num_bytes) { return spi_flash_registers().read_status(num_bytes); }
void ESPLoader::write_status(std::uint32_t new_status, unsigned num_bytes, bool set_non_volatile) {
  spi_flash_registers().write_status(new_status, num_bytes, set_non_volatile);
}
std::uint32_t ESPLoader::flash_id() { return spi_flash_registers().flash_id(); }
void ESPLoader::erase_sector_by_command(std::uint32_t addr) { spi_flash_registers().erase_sector_by_command(addr); }

// Each flash operation below wraps a FlashClient built over this object for that one call.
FlashClient ESPLoader::flash_client() { return FlashClient(*this); }

std::uint32_t ESPLoader::flash_begin(std::uint32_t size, std::uint32_t offset) {
  return flash_client().flash_begin(size, offset);
}
void ESPLoader::flash_block(ByteView data, std::uint32_t seq, double timeout) {
  flash_client().flash_block(data, seq, timeout);
}
void ESPLoader::flash_finish(bool reboot) { flash_client().flash_finish(reboot); }
std::uint32_t ESPLoader::flash_defl_begin(std::uint32_t size, std::uint32_t compsize, std::uint32_t offset) {
  return flash_client().flash_defl_begin(size, compsize, offset);
}
void ESPLoader::flash_defl_block(ByteView data, std::uint32_t seq, double timeout) {
  flash_client().flash_defl_block(data, seq, timeout);
}
void ESPLoader::flash_defl_finish(bool reboot) { flash_client().flash_defl_finish(reboot); }
std::string ESPLoader::flash_md5sum(std::uint32_t addr, std::uint32_t size) {
  return flash_client().flash_md5sum(addr, size);
}
BeginErase ESPLoader::begin_erase_plan(std::uint32_t offset, std::uint32_t size) {
  return flash_client().begin_erase_plan(offset, size);
}
void ESPLoader::change_baud(std::uint32_t baud) { flash_client().change_baud(baud); }
void ESPLoader::erase_flash() { flash_client().erase_flash(); }
void ESPLoader::erase_region(std::uint32_t offset, std::uint32_t size) { flash_client().erase_region(offset, size); }
Bytes ESPLoader::read_flash(std::uint32_t offset, std::uint32_t length, const ProgressFunction& progress) {
  return flash_client().read_flash(offset, length, progress);
}
void ESPLoader::flash_spi_attach(std::uint32_t hspi_arg) { flash_client().flash_spi_attach(hspi_arg); }
void ESPLoader::flash_set_parameters(std::uint32_t size) { flash_client().flash_set_parameters(size); }
void ESPLoader::run(bool reboot) { flash_client().run(reboot); }
void ESPLoader::soft_reset(bool stay_in_bootloader) { flash_client().soft_reset(stay_in_bootloader); }

// The base class has no rule for the erase size, so a plain begin that asks for it fails here with
// NotSupportedError unless a derived class answers it.
std::uint32_t ESPLoader::get_erase_size(std::uint32_t, std::uint32_t) {
  throw NotSupportedError(*this, "get_erase_size");
}

std::uint8_t ESPLoader::parse_flash_size_arg(const std::string& name) const {
  // Without a family the error names FLASH_SIZES, the same as asking FLASH_SIZES() directly.
  if (const ChipFamily* family = chip_family()) return flash_size_code(*family, name);
  throw NotSupportedError(*this, "FLASH_SIZES");
}

Bytes data_block_payload(ByteView data, std::uint32_t seq) {
  // For a full RAM block of 0x1800 bytes with sequence number 3 the words are 0x1800, 3, 0, 0,
  // followed by the 6144 data bytes.
  Bytes payload = pack_u32le({static_cast<std::uint32_t>(data.size()), seq, 0, 0});
  append(payload, data);
  return payload;
}

double timeout_per_mb(double seconds_per_mb, double size_bytes) {
  // For example, 10 seconds per MB on 2,000,000 bytes gives 20 seconds; on 100,000 bytes it gives
  // 1 second, which is raised to DEFAULT_TIMEOUT whenever that is larger.
  const double result = seconds_per_mb * size_bytes / 1e6;
  return result < DEFAULT_TIMEOUT ? DEFAULT_TIMEOUT : result;
}

const LoaderFacts& ESPLoader::loader_facts() const {
  // Built once and returned by reference for every connection without a family, so callers may
  // keep the reference.
  static constexpr LoaderFacts unknown = rom_loader_facts();
  const ChipFamily* family = chip_family();
  if (family == nullptr) return unknown;
  // IS_STUB is virtual, so a stub connection of the same family reads the stub's facts and a ROM
  // connection reads the ROM's.
  return IS_STUB() ? family->stub : family->rom;
}

// Without a family (the plain detection connection) the generic values apply; the SPI layout
// and the flash sizes exist only for a known family.
std::string_view ESPLoader::CHIP_NAME() const {
  const ChipFamily* family = chip_family();
  return family ? family->chip_name : "Espressif device";
}
std::size_t ESPLoader::STATUS_BYTES_LENGTH() const { return loader_facts().status_bytes_length; }
std::uint32_t ESPLoader::FLASH_WRITE_SIZE() const { return loader_facts().flash_write_size; }
// The map bounds and the bootloader offset have fallbacks without a family; the SPI constants
// below do not and throw NotSupportedError instead.
std::uint32_t ESPLoader::IROM_MAP_START() const {
  const ChipFamily* family = chip_family();
  return family ? family->irom_map_start : 0x40200000;
}
std::uint32_t ESPLoader::IROM_MAP_END() const {
  const ChipFamily* family = chip_family();
  return family ? family->irom_map_end : 0x40300000;
}
std::uint32_t ESPLoader::BOOTLOADER_FLASH_OFFSET() const {
  const ChipFamily* family = chip_family();
  return family ? family->bootloader_flash_offset : 0;
}
std::uint32_t ESPLoader::SPI_REG_BASE() const {
  if (const ChipFamily* family = chip_family()) return family->spi_reg_base;
  throw NotSupportedError(*this, "SPI_REG_BASE");
}
std::uint32_t ESPLoader::SPI_W0_OFFS() const {
  if (const ChipFamily* family = chip_family()) return family->spi_w0_offs;
  throw NotSupportedError(*this, "SPI_W0_OFFS");
}
bool ESPLoader::SPI_HAS_MOSI_DLEN_REG() const {
  if (const ChipFamily* family = chip_family()) return family->spi_has_mosi_dlen_reg;
  throw NotSupportedError(*this, "SPI_HAS_MOSI_DLEN_REG");
}
std::uint32_t ESPLoader::SPI_USR_OFFS() const {
  if (const ChipFamily* family = chip_family()) return family->spi_usr_offs;
  throw NotSupportedError(*this, "SPI_USR_OFFS");
}
std::span<const FlashSizeCode> ESPLoader::FLASH_SIZES() const {
  if (const ChipFamily* family = chip_family()) return family->flash_sizes;
  throw NotSupportedError(*this, "FLASH_SIZES");
}
const StubRecord* ESPLoader::STUB_CODE() const {
  const ChipFamily* family = chip_family();
  // The family's stub_code entry may be empty; then, as without a family, there is no stub and the
  // result is nullptr.
  return family && family->stub_code ? family->stub_code() : nullptr;
}

// The chip-dependent operations all throw NotSupportedError in the base class; the error names the
// function so the message says which operation the family lacks.
std::string ESPLoader::get_chip_description() { throw NotSupportedError(*this, "get_chip_description"); }
std::vector<std::string> ESPLoader::get_chip_features() {
  throw NotSupportedError(*this, "get_chip_features");
}
std::uint32_t ESPLoader::chip_id() { throw NotSupportedError(*this, "chip_id"); }
Bytes ESPLoader::read_mac() { throw NotSupportedError(*this, "read_mac"); }
void ESPLoader::override_vddsdio(const std::string&) { throw NotSupportedError(*this, "override_vddsdio"); }
// The error names run_stub, the public operation that calls this factory, rather than the factory
// itself.
std::unique_ptr<ESPLoader> ESPLoader::make_stub_loader() { throw NotSupportedError(*this, "run_stub"); }

}  // namespace tovask
