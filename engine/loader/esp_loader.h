#pragma once
// The base connection to a chip's ROM loader or flasher stub, and the face every operation
// sees. Its work is done by collaborators, one concern each:
//   LoaderLink        (loader_link.h)       frames, lines, baud rate and the command layer;
//   Connector         (connector.h)         reset into the loader and synchronise;
//   FlashClient       (flash_client.h)      flash transfers and the services around them;
//   SpiFlashRegisters (spi_flash_registers.h) raw flash commands through the SPI controller;
// RAM download and the stub hand-over stay here. Chip families derive from it; what differs
// per family is a virtual operation or a per-class constant, read through the object so that
// the most derived value applies, and where the ROM loader and our stub behave differently,
// the loader's facts (loader_facts) say how.
//
// Port hand-over: the serial port is held by std::shared_ptr. The first connection object
// opens it (or adopts an open one); chip detection and the stub start hand the same port
// to the next object in the chain. No connection object closes it: whoever drives the
// whole job closes it explicitly (PortCloser), on every path.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/chips/chip_family.h"
#include "engine/chips/common_facts.h"
#include "engine/common/bytes.h"
#include "engine/loader/connect_policy.h"
#include "engine/loader/errors.h"
#include "engine/loader/flash_client.h"
#include "engine/loader/loader_link.h"
#include "engine/loader/reset_mode.h"
#include "engine/loader/spi_flash_registers.h"
#include "engine/loader/timeouts.h"
#include "engine/platform/serial_port.h"
#include "engine/stubs/stub_record.h"
#include "protocol/loader_protocol.h"

namespace tovask {

class ESPLoader {
 public:
  // Opcodes.
  static constexpr std::uint8_t ESP_FLASH_BEGIN = LOADER_OP_FLASH_BEGIN;
  static constexpr std::uint8_t ESP_FLASH_DATA = LOADER_OP_FLASH_DATA;
  static constexpr std::uint8_t ESP_FLASH_END = LOADER_OP_FLASH_END;
  static constexpr std::uint8_t ESP_MEM_BEGIN = LOADER_OP_MEM_BEGIN;
  static constexpr std::uint8_t ESP_MEM_END = LOADER_OP_MEM_END;
  static constexpr std::uint8_t ESP_MEM_DATA = LOADER_OP_MEM_DATA;
  static constexpr std::uint8_t ESP_SYNC = LOADER_OP_SYNC;
  static constexpr std::uint8_t ESP_WRITE_REG = LOADER_OP_WRITE_REG;
  static constexpr std::uint8_t ESP_READ_REG = LOADER_OP_READ_REG;
  static constexpr std::uint8_t ESP_SPI_SET_PARAMS = LOADER_OP_SPI_SET_PARAMS;
  static constexpr std::uint8_t ESP_SPI_ATTACH = LOADER_OP_SPI_ATTACH;
  static constexpr std::uint8_t ESP_CHANGE_BAUDRATE = LOADER_OP_CHANGE_BAUDRATE;
  static constexpr std::uint8_t ESP_FLASH_DEFL_BEGIN = LOADER_OP_FLASH_DEFL_BEGIN;
  static constexpr std::uint8_t ESP_FLASH_DEFL_DATA = LOADER_OP_FLASH_DEFL_DATA;
  static constexpr std::uint8_t ESP_FLASH_DEFL_END = LOADER_OP_FLASH_DEFL_END;
  static constexpr std::uint8_t ESP_SPI_FLASH_MD5 = LOADER_OP_SPI_FLASH_MD5;
  static constexpr std::uint8_t ESP_GET_SECURITY_INFO = LOADER_OP_GET_SECURITY_INFO;
  static constexpr std::uint8_t ESP_ERASE_FLASH = LOADER_OP_ERASE_FLASH;
  static constexpr std::uint8_t ESP_ERASE_REGION = LOADER_OP_ERASE_REGION;
  static constexpr std::uint8_t ESP_READ_FLASH = LOADER_OP_READ_FLASH;
  static constexpr std::uint8_t ESP_RUN_USER_CODE = LOADER_OP_RUN_USER_CODE;

  // Constants shared by every connection class.
  static constexpr const char* DEFAULT_PORT = "/dev/ttyUSB0";
  static constexpr std::uint32_t ESP_RAM_BLOCK = 0x1800;
  static constexpr std::uint32_t ESP_ROM_BAUD = 115200;
  static constexpr std::uint8_t ESP_IMAGE_MAGIC = tovask::ESP_IMAGE_MAGIC;
  static constexpr std::uint8_t ESP_CHECKSUM_MAGIC = tovask::ESP_CHECKSUM_MAGIC;
  static constexpr std::uint32_t FLASH_SECTOR_SIZE = tovask::FLASH_SECTOR_SIZE;
  static constexpr std::uint32_t UART_DATA_REG_ADDR = 0x60000078;

  // Per-class constants, answered from the family's description (chip_family.h); the plain
  // connection used for detection has no family and answers the generic values.
  virtual std::string_view CHIP_NAME() const;
  virtual bool IS_STUB() const { return false; }
  virtual std::size_t STATUS_BYTES_LENGTH() const;
  virtual std::uint32_t FLASH_WRITE_SIZE() const;
  virtual std::uint32_t IROM_MAP_START() const;
  virtual std::uint32_t IROM_MAP_END() const;
  virtual std::uint32_t BOOTLOADER_FLASH_OFFSET() const;
  virtual std::uint32_t SPI_REG_BASE() const;
  virtual std::uint32_t SPI_W0_OFFS() const;
  virtual bool SPI_HAS_MOSI_DLEN_REG() const;
  virtual std::uint32_t SPI_USR_OFFS() const;
  virtual std::span<const FlashSizeCode> FLASH_SIZES() const;
  // The family's flasher stub; nullptr while no stub program exists for it.
  virtual const StubRecord* STUB_CODE() const;

  // The family this connection speaks to (nullptr for the plain detection connection), and
  // what the loader at the other end (its ROM, or our stub) offers.
  virtual const ChipFamily* chip_family() const { return nullptr; }
  const LoaderFacts& loader_facts() const;

  // Opens the port by name (with a bounded standing read time-out) or adopts an open one.
  explicit ESPLoader(const std::string& port, std::uint32_t baud = ESP_ROM_BAUD, bool trace_enabled = false);
  explicit ESPLoader(std::shared_ptr<SerialPort> port, std::uint32_t baud = ESP_ROM_BAUD,
                     bool trace_enabled = false);
  virtual ~ESPLoader() = default;
  ESPLoader(const ESPLoader&) = delete;
  ESPLoader& operator=(const ESPLoader&) = delete;

  const std::shared_ptr<SerialPort>& port() const { return _link->port(); }
  LoaderLink& link() { return *_link; }

  // Link.
  void _set_port_baudrate(std::uint32_t baud);
  Bytes read();
  // The next packet, waiting for it no longer than until `deadline`.
  Bytes read(const WaitDeadline& deadline);
  void write(ByteView packet);
  void flush_input();
  void _setDTR(bool state);
  void _setRTS(bool state);
  template <typename... Args>
  void trace(std::string_view format, const Args&... args) {
    _link->tracer()(format, args...);
  }
  bool trace_enabled() const { return _link->tracer().enabled(); }

  // Command layer.
  static std::uint8_t checksum(ByteView data, std::uint8_t state = ESP_CHECKSUM_MAGIC);
  std::optional<CommandResponse> command(std::optional<std::uint8_t> op = std::nullopt,
                                         ByteView data = {}, std::uint32_t chk = 0,
                                         bool wait_response = true, double timeout = DEFAULT_TIMEOUT);
  CommandResult check_command(std::string_view op_description, std::uint8_t op, ByteView data = {},
                              std::uint32_t chk = 0, double timeout = DEFAULT_TIMEOUT);
  std::uint32_t read_reg(std::uint32_t addr);
  CommandResult write_reg(std::uint32_t addr, std::uint32_t value, std::uint32_t mask = MAX_UINT32,
                          std::uint32_t delay_us = 0);

  // Connection and reset.
  static std::unique_ptr<ESPLoader> detect_chip(const std::string& port = DEFAULT_PORT,
                                                std::uint32_t baud = ESP_ROM_BAUD,
                                                ResetMode connect_mode = ResetMode::default_reset,
                                                bool trace_enabled = false,
                                                const ConnectPolicy& policy = {});
  static std::unique_ptr<ESPLoader> detect_chip(std::shared_ptr<SerialPort> port,
                                                std::uint32_t baud = ESP_ROM_BAUD,
                                                ResetMode connect_mode = ResetMode::default_reset,
                                                bool trace_enabled = false,
                                                const ConnectPolicy& policy = {});
  void sync();
  // The last error of a failed attempt, or nothing on success.
  std::optional<FatalError> _connect_attempt(ResetMode mode = ResetMode::default_reset,
                                             bool esp32r0_delay = false);
  void connect(ResetMode mode = ResetMode::default_reset);
  // How connect() retries: the command line's persistence unless the caller sets its own.
  void set_connect_policy(const ConnectPolicy& policy) { _connect_policy = policy; }
  const ConnectPolicy& connect_policy() const { return _connect_policy; }
  void hard_reset();

  // RAM download and the stub.
  CommandResult mem_begin(std::uint32_t size, std::uint32_t blocks, std::uint32_t blocksize,
                          std::uint32_t offset);
  void mem_block(ByteView data, std::uint32_t seq);
  void mem_finish(std::uint32_t entrypoint = 0);
  std::unique_ptr<ESPLoader> run_stub(const StubRecord* stub = nullptr);

  // Flash transfer.
  std::uint32_t flash_begin(std::uint32_t size, std::uint32_t offset);
  void flash_block(ByteView data, std::uint32_t seq, double timeout = DEFAULT_TIMEOUT);
  void flash_finish(bool reboot = false);
  std::uint32_t flash_defl_begin(std::uint32_t size, std::uint32_t compsize, std::uint32_t offset);
  void flash_defl_block(ByteView data, std::uint32_t seq, double timeout = DEFAULT_TIMEOUT);
  void flash_defl_finish(bool reboot = false);
  // 32 lowercase hex characters.
  std::string flash_md5sum(std::uint32_t addr, std::uint32_t size);
  // How many bytes a plain begin asks the loader to erase.
  virtual std::uint32_t get_erase_size(std::uint32_t offset, std::uint32_t size);
  using BeginErase = tovask::BeginErase;
  BeginErase begin_erase_plan(std::uint32_t offset, std::uint32_t size);
  std::uint8_t parse_flash_size_arg(const std::string& name) const;

  // Raw SPI flash commands through the SPI controller's registers.
  static constexpr std::uint8_t SPIFLASH_RDID = SpiFlashRegisters::SPIFLASH_RDID;
  static constexpr std::uint8_t SPIFLASH_RDSR = SpiFlashRegisters::SPIFLASH_RDSR;
  static constexpr std::uint8_t SPIFLASH_RDSR2 = SpiFlashRegisters::SPIFLASH_RDSR2;
  static constexpr std::uint8_t SPIFLASH_RDSR3 = SpiFlashRegisters::SPIFLASH_RDSR3;
  static constexpr std::uint8_t SPIFLASH_WRSR = SpiFlashRegisters::SPIFLASH_WRSR;
  static constexpr std::uint8_t SPIFLASH_WRSR2 = SpiFlashRegisters::SPIFLASH_WRSR2;
  static constexpr std::uint8_t SPIFLASH_WRSR3 = SpiFlashRegisters::SPIFLASH_WRSR3;
  static constexpr std::uint8_t SPIFLASH_WREN = SpiFlashRegisters::SPIFLASH_WREN;
  static constexpr std::uint8_t SPIFLASH_WEVSR = SpiFlashRegisters::SPIFLASH_WEVSR;
  static constexpr std::uint8_t SPIFLASH_WRDI = SpiFlashRegisters::SPIFLASH_WRDI;
  static constexpr std::uint8_t SPIFLASH_SE = SpiFlashRegisters::SPIFLASH_SE;
  std::uint32_t run_spiflash_command(std::uint8_t spiflash_command, ByteView data = {},
                                     std::uint32_t read_bits = 0);
  std::uint32_t read_status(unsigned num_bytes = 2);
  void write_status(std::uint32_t new_status, unsigned num_bytes = 2, bool set_non_volatile = false);
  std::uint32_t flash_id();
  // Erases the 4 KiB sector at addr with the flash's own commands and waits until the flash
  // is no longer busy.
  void erase_sector_by_command(std::uint32_t addr);

  // Flash services.
  using ProgressFunction = FlashClient::ProgressFunction;
  void change_baud(std::uint32_t baud);
  void erase_flash();
  void erase_region(std::uint32_t offset, std::uint32_t size);
  Bytes read_flash(std::uint32_t offset, std::uint32_t length, const ProgressFunction& progress = nullptr);
  void flash_spi_attach(std::uint32_t hspi_arg);
  void flash_set_parameters(std::uint32_t size);
  void run(bool reboot = false);
  void soft_reset(bool stay_in_bootloader);

  // Chip-dependent operations; the base class has none of them.
  virtual std::string get_chip_description();
  virtual std::vector<std::string> get_chip_features();
  virtual std::uint32_t chip_id();
  virtual Bytes read_mac();
  virtual void override_vddsdio(const std::string& new_voltage);

 protected:
  // The stub classes take over a ROM connection: same port, same trace setting, a fresh reader.
  struct TakeOver {};
  ESPLoader(TakeOver, ESPLoader& rom);

  // Builds this family's stub connection from this object (the STUB_CLASS factory).
  virtual std::unique_ptr<ESPLoader> make_stub_loader();

  // RAM the running stub occupies (data region first), recorded when the stub is started.
  struct ResidentRegion {
    std::uint64_t start, end;
  };
  std::vector<ResidentRegion> _resident_regions;

  std::unique_ptr<LoaderLink> _link;
  ConnectPolicy _connect_policy;

 private:
  SpiFlashRegisters spi_flash_registers();
  FlashClient flash_client();
};

// Closes the job's port when the job ends, however it ends.
class PortCloser {
 public:
  explicit PortCloser(std::shared_ptr<SerialPort> port) : port_(std::move(port)) {}
  ~PortCloser() {
    try {
      if (port_) port_->close();
    } catch (...) {
      // Closing must not turn a failing job's error into a different one.
    }
  }
  PortCloser(const PortCloser&) = delete;
  PortCloser& operator=(const PortCloser&) = delete;

 private:
  std::shared_ptr<SerialPort> port_;
};

// Opens a port by name for a loader connection, with the bounded standing read time-out
// under which reads outside commands wait.
std::shared_ptr<SerialPort> open_loader_port(const std::string& name);

// The data of a block request (RAM or flash): length, sequence number, two zero words, the block.
Bytes data_block_payload(ByteView data, std::uint32_t seq);

// The time-out for an operation on `size_bytes` that takes `seconds_per_mb`, never below the
// default.
double timeout_per_mb(double seconds_per_mb, double size_bytes);

}  // namespace tovask
