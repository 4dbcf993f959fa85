/*
 * Builds the two loader errors' messages from the connection's chip name, which is "Espressif
 * device" for the plain detection connection.
 */
#include "engine/loader/errors.h"

#include <fmt/printf.h>

#include "engine/loader/esp_loader.h"

namespace tovask {

NotImplementedInROMError::NotImplementedInROMError(const ESPLoader& loader, std::string_view function)
    : FatalError(fmt::sprintf("%s ROM does not support function %s.", loader.CHIP_NAME(), function)) {}

// The function comes before the chip name here, the reverse of the ROM error's order.
NotSupportedError::NotSupportedError(const ESPLoader& loader, std::string_view function)
    : FatalError(fmt::sprintf("Function %s is not supported for %s.", function, loader.CHIP_NAME())) {}

}  // namespace tovask
