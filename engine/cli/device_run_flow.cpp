#include "engine/cli/device_run_flow.h"

#include <algorithm>
#include <system_error>

#include <fmt/printf.h>

#include "engine/cli/device_operations.h"
#include "engine/cli/flash_params.h"
#include "engine/common/output_sink.h"
#include "engine/loader/chip_esp32.h"
#include "engine/loader/chip_esp8266.h"
#include "engine/loader/errors.h"

namespace tovask {
namespace {

std::unique_ptr<ESPLoader> connect_chip(const ParsedArgs& args, std::shared_ptr<SerialPort> port,
                                        std::uint32_t initial_baud) {
  if (args.chip == "auto") return ESPLoader::detect_chip(std::move(port), initial_baud, args.before, args.trace);
  std::unique_ptr<ESPLoader> esp;
  if (args.chip == "esp8266") {
    esp = std::make_unique<ESP8266ROM>(std::move(port), initial_baud, args.trace);
  } else {
    esp = std::make_unique<ESP32ROM>(std::move(port), initial_baud, args.trace);
  }
  esp->connect(args.before);
  return esp;
}

// Closes the argument files when the operation ends, however it ends.
struct ArgumentFilesCloser {
  ParsedArgs& args;
  ~ArgumentFilesCloser() { args.close_files(); }
};

}  // namespace

PortAccess system_port_access() {
  return PortAccess{
      [] {
        std::vector<std::string> names;
        for (const auto& info : list_serial_ports()) names.push_back(info.device);
        return names;
      },
      [](const std::string& name) { return open_loader_port(name); },
  };
}

void run_device_flow(ParsedArgs& args, DeviceOperation operation, const PortAccess& ports) {
  // A chip named through the environment is not checked by the parser: refuse it before any port.
  if (args.chip != "auto" && args.chip != "esp8266" && args.chip != "esp32") {
    throw FatalError(fmt::sprintf("Unknown chip type '%s'. Choose auto, esp8266 or esp32.", args.chip));
  }
  const std::uint32_t initial_baud =
      args.before != "no_reset_no_sync" ? std::min(ESPLoader::ESP_ROM_BAUD, args.baud) : args.baud;

  std::vector<std::string> port_names;
  if (args.port) {
    port_names.push_back(*args.port);
  } else {
    port_names = ports.list();
    std::sort(port_names.begin(), port_names.end());
    output::line("Found %d serial ports", port_names.size());
  }

  std::unique_ptr<ESPLoader> esp;
  for (auto it = port_names.rbegin(); it != port_names.rend() && !esp; ++it) {
    output::line("Serial port %s", *it);
    std::shared_ptr<SerialPort> port;
    try {
      port = ports.open(*it);
      esp = connect_chip(args, port, initial_baud);
    } catch (const std::exception& e) {
      const bool per_port_failure = dynamic_cast<const FatalError*>(&e) || dynamic_cast<const SerialPortError*>(&e) ||
                                    dynamic_cast<const std::system_error*>(&e);
      if (port) port->close();
      if (args.port || !per_port_failure) throw;
      output::line("%s failed to connect: %s", *it, e.what());
    }
  }
  if (!esp) {
    throw FatalError(fmt::sprintf(
        "All of the %d available serial ports could not connect to a Espressif device.", port_names.size()));
  }
  PortCloser port_closer(esp->port());

  output::line("Chip is %s", esp->get_chip_description());
  std::string features;
  for (const auto& f : esp->get_chip_features()) features += (features.empty() ? "" : ", ") + f;
  output::line("Features: %s", features);
  operations::read_mac(*esp, args);

  if (!args.no_stub) esp = esp->run_stub();
  if (args.override_vddsdio) esp->override_vddsdio(*args.override_vddsdio);

  if (args.baud > initial_baud) {
    try {
      esp->change_baud(args.baud);
    } catch (const NotImplementedInROMError&) {
      output::line("WARNING: ROM doesn't support changing baud rate. Keeping initial baud rate %d", initial_baud);
    }
  }

  if (args.spi_connection) {
    if (esp->CHIP_NAME() != "ESP32") {
      throw FatalError(fmt::sprintf("Chip %s does not support --spi-connection option.", esp->CHIP_NAME()));
    }
    output::line("Configuring SPI flash mode...");
    esp->flash_spi_attach(*args.spi_connection);
  } else if (args.no_stub) {
    output::line("Enabling default SPI flash mode...");
    esp->flash_spi_attach(0);
  }

  if (args.flash_size) {
    output::line("Configuring flash size...");
    detect_flash_size(*esp, args);
    esp->flash_set_parameters(flash_size_bytes(args.flash_size.value()));
  }

  {
    ArgumentFilesCloser files{args};
    operation(*esp, args);
  }

  if (args.operation == "load_ram") {
    output::line("Exiting immediately.");
  } else if (args.after == "hard_reset") {
    output::line("Hard resetting via RTS pin...");
    esp->hard_reset();
  } else if (args.after == "soft_reset") {
    output::line("Soft resetting...");
    esp->soft_reset(false);
  } else {
    output::line("Staying in bootloader.");
    if (esp->IS_STUB()) esp->soft_reset(true);
  }
}

}  // namespace tovask
