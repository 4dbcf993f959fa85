#pragma once
// Connections to a chip running our flasher stub: 16 KiB flash blocks, 2 status bytes,
// and the stub-only commands.

#include "engine/loader/chip_esp32.h"
#include "engine/loader/chip_esp8266.h"

namespace tovask {

class ESP8266StubLoader : public ESP8266ROM {
 public:
  explicit ESP8266StubLoader(ESP8266ROM& rom) : ESP8266ROM(TakeOver{}, rom) {}

  bool IS_STUB() const override { return true; }
  std::uint32_t FLASH_WRITE_SIZE() const override { return 0x4000; }
  std::uint32_t get_erase_size(std::uint32_t, std::uint32_t size) override { return size; }
};

class ESP32StubLoader : public ESP32ROM {
 public:
  explicit ESP32StubLoader(ESP32ROM& rom) : ESP32ROM(TakeOver{}, rom) {}

  bool IS_STUB() const override { return true; }
  std::uint32_t FLASH_WRITE_SIZE() const override { return 0x4000; }
  std::size_t STATUS_BYTES_LENGTH() const override { return 2; }
};

}  // namespace tovask
