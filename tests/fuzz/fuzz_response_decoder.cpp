// The engine's reading of a loader's answers: command/response matching, status bytes, register
// reads, digests, the streamed read-back, SPI flash commands, identity reads and the stub
// upload, each against a line whose bytes come from the input. Each connection kind (plain,
// both ROM loaders, both stubs) is tried, chosen by the first byte.
//
// Every operation must end with a value or with the engine's own error (FatalError and its
// kinds); any other exception, a crash or a hang is a fault.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/loader/chip_esp32.h"
#include "engine/loader/chip_esp8266.h"
#include "engine/loader/errors.h"
#include "engine/loader/stub_loaders.h"
#include "fuzz/null_output.h"
#include "support/fake_port.h"

namespace {

using tovask::Bytes;
using tovask::ByteView;
using tovask::ESPLoader;

constexpr std::size_t kOperationBytes = 4;

std::unique_ptr<ESPLoader> make_loader(std::uint8_t kind, std::shared_ptr<tovask::testing::FakePort> port,
                                       bool trace) {
  switch (kind % 5) {
    case 0:
      return std::make_unique<ESPLoader>(port, ESPLoader::ESP_ROM_BAUD, trace);
    case 1:
      return std::make_unique<tovask::ESP8266ROM>(port, ESPLoader::ESP_ROM_BAUD, trace);
    case 2:
      return std::make_unique<tovask::ESP32ROM>(port, ESPLoader::ESP_ROM_BAUD, trace);
    case 3: {
      tovask::ESP8266ROM rom(port, ESPLoader::ESP_ROM_BAUD, trace);
      return std::make_unique<tovask::ESP8266StubLoader>(rom);
    }
    default: {
      tovask::ESP32ROM rom(port, ESPLoader::ESP_ROM_BAUD, trace);
      return std::make_unique<tovask::ESP32StubLoader>(rom);
    }
  }
}

// One operation of the engine that reads the loader's answers; `arg` sizes what it asks for.
void run_operation(ESPLoader& loader, std::uint8_t which, std::uint8_t arg) {
  switch (which % 14) {
    case 0:
      loader.read_reg(0x60000078);
      break;
    case 1:
      loader.write_reg(0x60000078, 1);
      break;
    case 2:
      loader.flash_md5sum(0, std::uint32_t{arg} * 0x100);
      break;
    case 3:
      // Lengths the user could ask for, up to a few read-back packets.
      loader.read_flash(0, std::uint32_t{arg} * 0x40 + 1);
      break;
    case 4:
      loader.flash_id();
      break;
    case 5:
      loader.read_status(arg % 3 + 1);
      break;
    case 6:
      loader.get_chip_description();
      break;
    case 7:
      loader.read_mac();
      break;
    case 8:
      loader.chip_id();
      break;
    case 9:
      loader.flash_begin(std::uint32_t{arg} * 0x100, 0x10000);
      break;
    case 10:
      loader.flash_defl_begin(std::uint32_t{arg} * 0x100, arg, 0x10000);
      break;
    case 11:
      loader.command();
      break;
    case 12:
      loader.get_chip_features();
      break;
    default:
      loader.run_stub();
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  tovask::fuzz::silence_output();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 + kOperationBytes) return -1;
  auto port = std::make_shared<tovask::testing::FakePort>();
  port->feed(ByteView(data + 1 + kOperationBytes, size - 1 - kOperationBytes));
  std::unique_ptr<ESPLoader> loader = make_loader(data[0], port, (data[0] & 0x80) != 0);
  // Each byte names an operation (low nibble) and its size argument (high nibble).
  for (std::size_t i = 1; i <= kOperationBytes; ++i) {
    try {
      run_operation(*loader, data[i] & 0x0F, static_cast<std::uint8_t>(data[i] >> 4));
    } catch (const tovask::FatalError&) {
      // The engine's own error: what a user would read.
    }
  }
  return 0;
}
