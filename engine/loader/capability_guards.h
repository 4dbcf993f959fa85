#pragma once
// Refuse, before anything is sent, operations the connected loader lacks.

#include <string_view>

#include "engine/loader/errors.h"
#include "engine/loader/esp_loader.h"

namespace tovask {

// Runs only where `check` holds for the connection; otherwise NotImplementedInROMError
// naming the connection's chip and the operation.
template <typename Check>
void check_supported_function(const ESPLoader& loader, std::string_view function, Check check) {
  if (!check(loader)) throw NotImplementedInROMError(loader, function);
}

inline void stub_function_only(const ESPLoader& loader, std::string_view function) {
  check_supported_function(loader, function, [](const ESPLoader& l) { return l.IS_STUB(); });
}

inline void stub_and_esp32_function_only(const ESPLoader& loader, std::string_view function) {
  check_supported_function(loader, function,
                           [](const ESPLoader& l) { return l.IS_STUB() || l.CHIP_NAME() == "ESP32"; });
}

}  // namespace tovask
