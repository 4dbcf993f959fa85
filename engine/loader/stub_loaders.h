#pragma once
// Connections to a chip running our flasher stub. What the stub offers (block size, status
// length, the stub-only commands) is in each family's description.

#include "engine/loader/chip_esp32.h"
#include "engine/loader/chip_esp32c3.h"
#include "engine/loader/chip_esp8266.h"

namespace tovask {

class ESP8266StubLoader : public ESP8266ROM {
 public:
  explicit ESP8266StubLoader(ESP8266ROM& rom) : ESP8266ROM(TakeOver{}, rom) {}

  bool IS_STUB() const override { return true; }
  std::uint32_t get_erase_size(std::uint32_t, std::uint32_t size) override { return size; }
};

class ESP32StubLoader : public ESP32ROM {
 public:
  explicit ESP32StubLoader(ESP32ROM& rom) : ESP32ROM(TakeOver{}, rom) {}

  bool IS_STUB() const override { return true; }
};

class ESP32C3StubLoader : public ESP32C3ROM {
 public:
  explicit ESP32C3StubLoader(ESP32C3ROM& rom) : ESP32C3ROM(TakeOver{}, rom) {}

  bool IS_STUB() const override { return true; }
};

}  // namespace tovask
