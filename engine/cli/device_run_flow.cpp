#include "engine/cli/device_run_flow.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include <fmt/printf.h>

#include "engine/chips/chip_family.h"
#include "engine/cli/device_operations.h"
#include "engine/cli/flash_params.h"
#include "engine/common/job_context.h"
#include "engine/common/output_sink.h"
#include "engine/loader/capability_guards.h"
#include "engine/loader/chip_identification.h"
#include "engine/loader/errors.h"
#include "engine/loader/reset_mode.h"
#include "engine/loader/rom_connections.h"
#include "engine/loader/stopped_error.h"
#include "engine/loader/stub_start_error.h"

namespace tovask {
namespace {

// What to do with the chip once the operation is done (--after).
enum class AfterMode { hard_reset, soft_reset, no_reset };

// The run's choices, read from the record and checked before any port is touched: values that
// come from the environment are not checked by the parser.
struct FlowChoices {
  const ChipFamily* family = nullptr;  // nullptr: detect the family
  ResetMode before = ResetMode::default_reset;
  AfterMode after = AfterMode::hard_reset;
  std::uint32_t initial_baud = ESPLoader::ESP_ROM_BAUD;
};

FlowChoices read_choices(const ParsedArgs& args) {
  FlowChoices choices;
  if (args.chip != "auto") {
    choices.family = family_by_option_name(args.chip);
    if (choices.family == nullptr) {
      throw FatalError(fmt::sprintf("Unknown chip type '%s'. Choose %s.", args.chip, chip_choices_text()));
    }
  }
  const std::optional<ResetMode> before = reset_mode_by_name(args.before);
  if (!before) {
    throw FatalError(fmt::sprintf(
        "Unknown --before mode '%s'. Choose default_reset, no_reset or no_reset_no_sync.", args.before));
  }
  choices.before = *before;
  if (args.after == "hard_reset") {
    choices.after = AfterMode::hard_reset;
  } else if (args.after == "soft_reset") {
    choices.after = AfterMode::soft_reset;
  } else if (args.after == "no_reset") {
    choices.after = AfterMode::no_reset;
  } else {
    throw FatalError(
        fmt::sprintf("Unknown --after mode '%s'. Choose hard_reset, soft_reset or no_reset.", args.after));
  }
  // The ROM loader listens at its own rate; a higher one is reached by a baud change later.
  choices.initial_baud = choices.before != ResetMode::no_reset_no_sync ? std::min(ESPLoader::ESP_ROM_BAUD, args.baud)
                                                                       : args.baud;
  return choices;
}

// The port named on the command line, or every port of the system, tried from the last name down.
std::vector<std::string> candidate_ports(const ParsedArgs& args, const PortAccess& ports) {
  if (args.port) return {*args.port};
  std::vector<std::string> names = ports.list();
  std::sort(names.begin(), names.end());
  output::line("Found %d serial ports", names.size());
  std::reverse(names.begin(), names.end());
  return names;
}

std::unique_ptr<ESPLoader> connect_chip(const ParsedArgs& args, const FlowChoices& choices,
                                        std::shared_ptr<SerialPort> port, const ConnectPolicy& policy) {
  if (choices.family == nullptr) {
    return ESPLoader::detect_chip(std::move(port), choices.initial_baud, choices.before, args.trace, policy);
  }
  std::unique_ptr<ESPLoader> esp =
      make_rom_connection(*choices.family, std::move(port), choices.initial_baud, args.trace);
  esp->set_connect_policy(policy);
  esp->connect(choices.before);
  // A chip of another family would answer this family's questions with made-up values.
  const ChipIdentity identity = identify_chip_family(esp->link());
  const ChipFamily* answering = identity.family;
  if (answering == nullptr) {
    throw FatalError(fmt::sprintf("--chip %s was given, but the chip that answered is not one (UART date code "
                                  "0x%08x). Leave out --chip to detect it.",
                                  args.chip, identity.date_reg));
  }
  if (answering != choices.family) {
    throw FatalError(fmt::sprintf("--chip %s was given, but the chip that answered is an %s. Leave out --chip to "
                                  "detect it, or give --chip %s.",
                                  args.chip, answering->chip_name, answering->option_name));
  }
  return esp;
}

void close_quietly(const std::shared_ptr<SerialPort>& port) {
  if (!port) return;
  try {
    port->close();
  } catch (...) {
    // The connection failure is what the user needs to read, not a failed close.
  }
}

// Inside a handler of a failed connection: a port named on the command line ends the run with
// its error; while auto-selecting, the failure is reported and the next port is tried.
void port_failed(const ParsedArgs& args, const std::string& name, const std::shared_ptr<SerialPort>& port,
                 const std::exception& error) {
  close_quietly(port);
  if (args.port) throw;
  output::line("%s failed to connect: %s", name, error.what());
}

// Opens the candidate ports in turn until one connects to a chip.
std::unique_ptr<ESPLoader> open_and_connect(const ParsedArgs& args, const FlowChoices& choices,
                                            const PortAccess& ports) {
  const std::vector<std::string> names = candidate_ports(args, ports);
  for (const std::string& name : names) {
    output::line("Serial port %s", name);
    std::shared_ptr<SerialPort> port;
    try {
      port = ports.open(name);
      std::unique_ptr<ESPLoader> esp = connect_chip(args, choices, port, ports.connect_policy);
      job::record([&](JobResult& r) { r.port = name; });
      return esp;
    } catch (const StoppedError&) {
      close_quietly(port);
      throw;
    } catch (const FatalError& e) {
      port_failed(args, name, port, e);
    } catch (const SerialPortError& e) {
      port_failed(args, name, port, e);
    } catch (const std::system_error& e) {
      port_failed(args, name, port, e);
    } catch (...) {
      close_quietly(port);
      throw;
    }
  }
  throw FatalError(fmt::sprintf(
      "All of the %d available serial ports could not connect to a Espressif device.", names.size()));
}

void report_chip(ESPLoader& esp, ParsedArgs& args) {
  const std::string description = esp.get_chip_description();
  job::record([&](JobResult& r) {
    r.chip = description;
    r.chip_name = esp.CHIP_NAME();
  });
  output::line("Chip is %s", description);
  std::string features;
  for (const auto& f : esp.get_chip_features()) features += (features.empty() ? "" : ", ") + f;
  output::line("Features: %s", features);
  operations::read_mac(esp, args);
}

// Whether the rate is raised before the stub is uploaded, so that the upload itself goes at the
// higher rate: where the ROM loader can change it. The stub starts at the rate then in force, so
// it needs no change of its own. Elsewhere the stub changes the rate once it runs.
bool raise_before_stub(const ESPLoader& rom, const ParsedArgs& args) {
  return !args.no_stub && supports(rom, Capability::change_baud);
}

void raise_baud(ESPLoader& esp, const ParsedArgs& args, const FlowChoices& choices) {
  if (args.baud <= choices.initial_baud) return;
  if (!esp.port()->carries_baud_changes()) {
    output::line("WARNING: Port %s cannot change the board's baud rate. Keeping initial baud rate %d",
                 esp.port()->name(), choices.initial_baud);
    return;
  }
  try {
    esp.change_baud(args.baud);
  } catch (const NotImplementedInROMError&) {
    output::line("WARNING: ROM doesn't support changing baud rate. Keeping initial baud rate %d",
                 choices.initial_baud);
  }
}

// Uploads and starts the stub, and asks it one question: a stub that greets but does not
// answer is of no use either.
std::unique_ptr<ESPLoader> start_stub(ESPLoader& rom) {
  std::unique_ptr<ESPLoader> stub = rom.run_stub();
  try {
    stub->read_reg(ESPLoader::UART_DATA_REG_ADDR);
  } catch (const StoppedError&) {
    throw;
  } catch (const FatalError& e) {
    throw StubStartError(e.what(), fmt::sprintf("no answer to its first command (%s)", e.what()));
  }
  return stub;
}

// The stub did not come up: the chip is reset into its ROM loader and the job goes on there,
// as with --no-stub, at the rate --no-stub would reach. The port is closed and opened afresh
// before the connection's own reset and sync, so that boards which take the close as their
// reset are reset too. One warning line says what failed and how the job goes on.
std::unique_ptr<ESPLoader> fall_back_to_rom(const ESPLoader& rom, const StubStartError& failure, ParsedArgs& args,
                                            const FlowChoices& choices, const PortAccess& ports,
                                            std::optional<PortCloser>& port_closer) {
  const ChipFamily* family = rom.chip_family();
  if (family == nullptr) throw failure;
  const std::string name = rom.port()->name();
  FlowChoices rom_choices = choices;
  rom_choices.family = family;
  rom_choices.initial_baud = std::min(ESPLoader::ESP_ROM_BAUD, args.baud);
  rom_choices.before = choices.before == ResetMode::default_reset ? ResetMode::default_reset : ResetMode::no_reset;
  const bool raise = args.baud > rom_choices.initial_baud && supports(rom, Capability::change_baud) &&
                     rom.port()->carries_baud_changes();
  output::line("WARNING: The flasher stub did not come up: %s. Continuing through the %s ROM loader at %d baud%s.",
               failure.failure(), rom.CHIP_NAME(), raise ? args.baud : rom_choices.initial_baud,
               supports(rom, Capability::md5) ? "" : ", which cannot verify what it writes");
  args.no_stub = true;
  args.stub_fallback = true;

  port_closer.reset();
  std::shared_ptr<SerialPort> port = ports.open(name);
  port_closer.emplace(port);
  std::unique_ptr<ESPLoader> esp = connect_chip(args, rom_choices, port, ports.connect_policy);
  if (raise) raise_baud(*esp, args, rom_choices);
  return esp;
}

// Attaches the flash (on other pins where asked) and tells the loader its size.
void prepare_flash(ESPLoader& esp, ParsedArgs& args) {
  if (args.spi_connection) {
    const ChipFamily* family = esp.chip_family();
    if (family == nullptr || !family->spi_pin_choice) {
      throw FatalError(fmt::sprintf("Chip %s does not support --spi-connection option.", esp.CHIP_NAME()));
    }
    output::line("Configuring SPI flash mode...");
    esp.flash_spi_attach(*args.spi_connection);
  } else if (args.no_stub) {
    output::line("Enabling default SPI flash mode...");
    esp.flash_spi_attach(0);
  }

  if (args.flash_size) {
    output::line("Configuring flash size...");
    detect_flash_size(esp, args);
    const std::uint32_t size = flash_size_bytes(*args.flash_size);
    job::record([&](JobResult& r) { r.flash_size = size; });
    esp.flash_set_parameters(size);
  }
}

// Runs the operation; the files named on the command line are closed however it ends.
void run_operation(ESPLoader& esp, ParsedArgs& args, DeviceOperation operation) {
  struct FilesCloser {
    ParsedArgs& args;
    ~FilesCloser() { args.close_files(); }
  } files{args};
  operation(esp, args);
}

void leave(ESPLoader& esp, const ParsedArgs& args, const FlowChoices& choices) {
  if (args.operation == "load_ram") {
    output::line("Exiting immediately.");
    return;
  }
  switch (choices.after) {
    case AfterMode::hard_reset:
      output::line("Hard resetting via RTS pin...");
      esp.hard_reset();
      break;
    case AfterMode::soft_reset:
      output::line("Soft resetting...");
      esp.soft_reset(false);
      break;
    case AfterMode::no_reset:
      output::line("Staying in bootloader.");
      esp.soft_reset(true);
      break;
  }
}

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
  const FlowChoices choices = read_choices(args);
  std::unique_ptr<ESPLoader> esp = open_and_connect(args, choices, ports);
  std::optional<PortCloser> port_closer(std::in_place, esp->port());
  report_chip(*esp, args);
  // A family without a flasher stub program is served by its ROM loader, as with --no-stub.
  if (!args.no_stub && esp->STUB_CODE() == nullptr) {
    output::line("No flasher stub exists for %s yet: continuing through its ROM loader, as with --no-stub.",
                 esp->CHIP_NAME());
    args.no_stub = true;
  }
  const bool early_baud = raise_before_stub(*esp, args);
  if (early_baud) raise_baud(*esp, args, choices);
  bool rate_set = early_baud;
  if (!args.no_stub) {
    try {
      esp = start_stub(*esp);
    } catch (const StubStartError& e) {
      esp = fall_back_to_rom(*esp, e, args, choices, ports, port_closer);
      rate_set = true;
    }
  }
  if (!rate_set) raise_baud(*esp, args, choices);
  if (args.override_vddsdio) esp->override_vddsdio(*args.override_vddsdio);
  prepare_flash(*esp, args);
  run_operation(*esp, args, operation);
  leave(*esp, args, choices);
}

}  // namespace tovask
