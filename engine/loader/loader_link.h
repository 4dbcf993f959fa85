#pragma once
// The link to a chip's loader and its command layer: SLIP frames over the serial port, the
// control lines, the baud rate, and one request with its response and status check. A
// connection object owns one; when our stub takes over, the new connection gets a fresh link
// on the same port.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/chips/chip_family.h"
#include "engine/common/bytes.h"
#include "engine/loader/slip.h"
#include "engine/loader/timeouts.h"
#include "engine/loader/tracer.h"
#include "engine/platform/serial_port.h"
#include "engine/platform/wait_deadline.h"

namespace tovask {

// One response packet: the 32-bit value field and everything after the 8-byte header.
struct CommandResponse {
  std::uint32_t value = 0;
  Bytes data;
};

// What check_command yields: the payload (data less the status bytes) when there is one,
// otherwise only the response's value.
struct CommandResult {
  std::uint32_t value = 0;
  Bytes payload;
  bool has_payload() const { return !payload.empty(); }
};

class LoaderLink {
 public:
  LoaderLink(std::shared_ptr<SerialPort> port, bool trace_enabled);
  LoaderLink(const LoaderLink&) = delete;
  LoaderLink& operator=(const LoaderLink&) = delete;

  const std::shared_ptr<SerialPort>& port() const { return port_; }
  Tracer& tracer() { return trace_; }

  // Frames and lines.
  void set_baudrate(std::uint32_t baud);
  Bytes read();
  // The next packet, waiting for it no longer than until `deadline`.
  Bytes read(const WaitDeadline& deadline);
  void write(ByteView packet);
  // Drops what has arrived and not been read, and starts the frame reader afresh.
  void flush_input();
  void set_dtr(bool state);
  void set_rts(bool state);

  // Commands. `op` empty: send nothing and take the next response of any command.
  std::optional<CommandResponse> command(std::optional<std::uint8_t> op = std::nullopt, ByteView data = {},
                                         std::uint32_t chk = 0, bool wait_response = true,
                                         double timeout = DEFAULT_TIMEOUT);
  // A command whose response must carry a success status; `facts` say how long the status is
  // and how to explain a failure.
  CommandResult check_command(const LoaderFacts& facts, std::string_view op_description, std::uint8_t op,
                              ByteView data = {}, std::uint32_t chk = 0, double timeout = DEFAULT_TIMEOUT);
  std::uint32_t read_reg(std::uint32_t addr);
  CommandResult write_reg(const LoaderFacts& facts, std::uint32_t addr, std::uint32_t value,
                          std::uint32_t mask = MAX_UINT32, std::uint32_t delay_us = 0);

 private:
  std::shared_ptr<SerialPort> port_;
  Tracer trace_;
  std::unique_ptr<SlipReader> reader_;
};

}  // namespace tovask
