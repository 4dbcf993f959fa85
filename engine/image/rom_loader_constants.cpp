/*
 * Gives image code the constants of the ESP8266 and ESP32 ROM classes through one instance of
 * each. Each instance is built on a DetachedPort that can never carry traffic. Each is made once,
 * on the first call, and lives until the program ends.
 */
#include "engine/image/rom_loader_constants.h"

#include <memory>
#include <stdexcept>

#include "engine/loader/chip_esp32.h"
#include "engine/loader/chip_esp8266.h"

namespace tovask {
namespace {

// A port that is never connected: settings are accepted and dropped, traffic is refused.
class DetachedPort : public SerialPort {
 public:
  // A port that is never open: settings are stored and read back, and buffer and line calls do
  // nothing.
  const std::string& name() const override { return _name; }
  void set_baudrate(std::uint32_t baud) override { _baud = baud; }
  std::uint32_t baudrate() const override { return _baud; }
  Timeout read_timeout() const override { return _timeout; }
  void set_read_timeout(Timeout timeout) override { _timeout = timeout; }
  bool set_write_timeout(Timeout) override { return false; }
  std::size_t in_waiting() override { return 0; }
  // Any attempt to talk to a chip through a constants object fails loudly here, not silently.
  Bytes read(std::size_t) override { throw std::logic_error("image constants object has no port"); }
  void write(ByteView) override { throw std::logic_error("image constants object has no port"); }
  void reset_input_buffer() override {}
  void reset_output_buffer() override {}
  void set_dtr(bool) override {}
  void set_rts(bool) override {}
  bool dtr() const override { return false; }
  void close() override {}
  bool is_open() const override { return false; }

 private:
  std::string _name = "(none)";
  std::uint32_t _baud = 0;
  Timeout _timeout = 0.0;
};

template <class Chip>
const ESPLoader& constants_of() {
  // A function-local static, so it is built on the first call, only once even with several
  // threads, and the shared_ptr keeps the port alive as long as the chip object.
  static const Chip chip(std::shared_ptr<SerialPort>(std::make_shared<DetachedPort>()));
  return chip;
}

}  // namespace

const ESPLoader& esp8266_rom_constants() { return constants_of<ESP8266ROM>(); }
const ESPLoader& esp32_rom_constants() { return constants_of<ESP32ROM>(); }

}  // namespace tovask
