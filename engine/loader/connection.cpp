// Getting a freshly opened port to a synchronised ROM loader (Connector), chip detection and
// hard reset.
#include <algorithm>

#include <fmt/printf.h>

#include "engine/chips/chip_family.h"
#include "engine/common/output_sink.h"
#include "engine/common/sleep.h"
#include "engine/loader/chip_identification.h"
#include "engine/loader/connector.h"
#include "engine/loader/errors.h"
#include "engine/loader/esp_loader.h"
#include "engine/loader/reset_lines.h"
#include "engine/loader/rom_connections.h"
#include "engine/loader/stopped_error.h"

namespace tovask {
namespace {

Bytes sync_payload() {
  Bytes data{LOADER_SYNC_LEAD};
  data.insert(data.end(), LOADER_SYNC_FILL_SIZE, LOADER_SYNC_FILL);
  return data;
}

// Runs a step whose dots share one console line, and ends that line however the step ends.
// (Not a destructor: printing can throw, and a destructor must not.)
template <typename Step>
auto on_one_line(Step&& step) {
  try {
    auto result = step();
    output::line();
    return result;
  } catch (...) {
    output::line();
    throw;
  }
}

}  // namespace

void Connector::sync() {
  link_.command(LOADER_OP_SYNC, sync_payload(), 0, true, SYNC_TIMEOUT);
  // The loader answers one SYNC with several responses; take them all.
  for (int i = 0; i < 7; ++i) link_.command(std::nullopt, {}, 0, true, DEFAULT_TIMEOUT);
}

std::optional<FatalError> Connector::connect_attempt(ResetMode mode, bool esp32r0_delay) {
  if (mode == ResetMode::no_reset_no_sync) return std::nullopt;

  if (mode == ResetMode::default_reset) {
    link_.set_dtr(false);  // IO0 released
    link_.set_rts(true);   // EN low: chip in reset
    sleep_seconds(0.1);
    if (esp32r0_delay) sleep_seconds(1.2);  // early ESP32 revisions need a longer reset
    link_.set_dtr(true);   // IO0 low
    link_.set_rts(false);  // EN high: chip starts its serial loader
    if (esp32r0_delay) sleep_seconds(0.4);
    sleep_seconds(0.05);
    link_.set_dtr(false);  // IO0 released
  }

  std::optional<FatalError> last_error;
  for (int attempt = 0; attempt < std::max(1, policy_.syncs_per_reset); ++attempt) {
    throw_if_stop_requested();
    try {
      link_.flush_input();
      link_.port()->reset_output_buffer();
      sync();
      return std::nullopt;
    } catch (const StoppedError&) {
      throw;
    } catch (const FatalError& e) {
      output::write(esp32r0_delay ? "_" : ".");
      output::flush();
      sleep_seconds(policy_.pause_after_failed_sync);
      last_error = e;
    }
  }
  return last_error;
}

void Connector::connect(ResetMode mode, std::string_view chip_name) {
  output::write("Connecting...");
  output::flush();
  output::progress(ProgressStage::connecting, 0, 0);
  const std::optional<FatalError> last_error = on_one_line([&] {
    std::optional<FatalError> error;
    for (int cycle = 0; cycle < std::max(1, policy_.cycles); ++cycle) {
      error = connect_attempt(mode, false);
      if (!error) break;
      error = connect_attempt(mode, true);
      if (!error) break;
    }
    return error;
  });
  if (last_error) {
    throw FatalError(fmt::sprintf("Failed to connect to %s: %s", chip_name, last_error->what()));
  }
  output::progress(ProgressStage::connecting, 0, 0);
}

void Connector::hard_reset() { pulse_hard_reset(*link_.port()); }

void ESPLoader::sync() { Connector(*_link, _connect_policy).sync(); }

std::optional<FatalError> ESPLoader::_connect_attempt(ResetMode mode, bool esp32r0_delay) {
  return Connector(*_link, _connect_policy).connect_attempt(mode, esp32r0_delay);
}

void ESPLoader::connect(ResetMode mode) { Connector(*_link, _connect_policy).connect(mode, CHIP_NAME()); }

void ESPLoader::hard_reset() { Connector(*_link, _connect_policy).hard_reset(); }

namespace {

// Connects the plain detection object and builds the matching chip class on its open port.
std::unique_ptr<ESPLoader> detect_with(ESPLoader& detector, std::uint32_t baud, ResetMode connect_mode,
                                       bool trace_enabled) {
  detector.connect(connect_mode);
  output::write("Detecting chip type...");
  output::flush();
  std::uint32_t date_reg = 0;
  std::unique_ptr<ESPLoader> chip = on_one_line([&] {
    const ChipIdentity identity = identify_chip_family(detector.link());
    date_reg = identity.date_reg;
    std::unique_ptr<ESPLoader> found;
    if (identity.family) {
      found = make_rom_connection(*identity.family, detector.port(), baud, trace_enabled);
      output::printf(" %s", found->CHIP_NAME());
    }
    return found;
  });
  if (chip) return chip;
  throw FatalError(
      fmt::sprintf("Unexpected UART datecode value 0x%08x. Failed to autodetect chip type.", date_reg));
}

}  // namespace

std::unique_ptr<ESPLoader> ESPLoader::detect_chip(const std::string& port, std::uint32_t baud,
                                                  ResetMode connect_mode, bool trace_enabled,
                                                  const ConnectPolicy& policy) {
  ESPLoader detector(port, baud, trace_enabled);
  detector.set_connect_policy(policy);
  return detect_with(detector, baud, connect_mode, trace_enabled);
}

std::unique_ptr<ESPLoader> ESPLoader::detect_chip(std::shared_ptr<SerialPort> port, std::uint32_t baud,
                                                  ResetMode connect_mode, bool trace_enabled,
                                                  const ConnectPolicy& policy) {
  ESPLoader detector(std::move(port), baud, trace_enabled);
  detector.set_connect_policy(policy);
  return detect_with(detector, baud, connect_mode, trace_enabled);
}

}  // namespace tovask
