#include "engine/loader/chip_identification.h"

#include <optional>

#include "engine/loader/esp_loader.h"
#include "engine/loader/stopped_error.h"

namespace tovask {
namespace {

// The chip id of a security-information answer; nothing when the loader refused the request
// (the ESP8266 and ESP32 ROMs answer it with a failing status only) or answered short. The
// answer's status length is not known before the family is, so its first status byte is read
// right after the 20 bytes of information.
std::optional<std::uint32_t> security_info_chip_id(LoaderLink& link) {
  try {
    const std::optional<CommandResponse> response =
        link.command(ESPLoader::ESP_GET_SECURITY_INFO, {}, 0, true, DEFAULT_TIMEOUT);
    if (!response) return std::nullopt;
    const Bytes& data = response->data;
    if (data.size() < SECURITY_INFO_LENGTH + 2 || data[SECURITY_INFO_LENGTH] != 0) return std::nullopt;
    return get_u32le(data, SECURITY_INFO_CHIP_ID_OFFS);
  } catch (const StoppedError&) {
    throw;
  } catch (const FatalError&) {
    return std::nullopt;
  }
}

std::optional<std::uint32_t> rom_magic(LoaderLink& link) {
  try {
    return link.read_reg(ROM_MAGIC_ADDR);
  } catch (const StoppedError&) {
    throw;
  } catch (const FatalError&) {
    return std::nullopt;
  }
}

}  // namespace

ChipIdentity identify_chip_family(LoaderLink& link) {
  ChipIdentity identity;
  identity.date_reg = link.read_reg(ESPLoader::UART_DATA_REG_ADDR);
  identity.family = family_by_date_reg(identity.date_reg);
  if (identity.family) return identity;
  if (const std::optional<std::uint32_t> chip_id = security_info_chip_id(link)) {
    identity.family = family_by_security_info_chip_id(*chip_id);
    if (identity.family) return identity;
  }
  if (const std::optional<std::uint32_t> magic = rom_magic(link)) identity.family = family_by_rom_magic(*magic);
  return identity;
}

}  // namespace tovask
