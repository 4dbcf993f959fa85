#pragma once
// Refuse, before anything is sent, operations the connected loader lacks. What each loader
// offers is a fact of its family's description (chip_family.h).

#include <string_view>

#include "engine/loader/errors.h"
#include "engine/loader/esp_loader.h"

namespace tovask {

enum class Capability { deflate, md5, change_baud, flash_services, run_user_code };

// Whether the loader at the other end of this connection offers the capability.
inline bool supports(const ESPLoader& loader, Capability capability) {
  const LoaderFacts& facts = loader.loader_facts();
  switch (capability) {
    case Capability::deflate: return facts.deflate;
    case Capability::md5: return facts.md5;
    case Capability::change_baud: return facts.change_baud;
    case Capability::flash_services: return facts.flash_services;
    case Capability::run_user_code: return facts.run_user_code;
  }
  return false;
}

// Runs only where the loader offers `capability`; otherwise NotImplementedInROMError naming
// the connection's chip and the operation.
inline void check_supported_function(const ESPLoader& loader, std::string_view function, Capability capability) {
  if (!supports(loader, capability)) throw NotImplementedInROMError(loader, function);
}

// Operations of our stub alone (erase, read-back): no ROM loader offers them.
inline void stub_function_only(const ESPLoader& loader, std::string_view function) {
  check_supported_function(loader, function, Capability::flash_services);
}

// Operations of every stub and of some ROM loaders (the ESP32's): compressed writes, digests,
// baud change.
inline void stub_and_esp32_function_only(const ESPLoader& loader, std::string_view function,
                                         Capability capability) {
  check_supported_function(loader, function, capability);
}

}  // namespace tovask
