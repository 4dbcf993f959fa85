#pragma once
// Standard input as the serial monitor's input: bytes as they arrive, interactive when it is
// a terminal (which the caller puts in raw mode, engine/platform/raw_console.h).

#include "engine/cli/serial_monitor.h"

namespace tovask {

class ConsoleInput final : public MonitorInput {
 public:
  // Reads `fd` (standard input by default); never closes it.
  explicit ConsoleInput(int fd = 0);

  bool interactive() const override { return _interactive; }
  std::optional<Bytes> read(double seconds) override;

 private:
  int _fd;
  bool _interactive;
  bool _ended = false;
};

}  // namespace tovask
