#pragma once
// The flasher stub as the board runs it: the stub's protocol core, unchanged, behind a host
// implementation of its hardware interface on the board's flash chip and address space.

#include <cstdint>
#include <memory>

#include "engine/common/bytes.h"
#include "sim/chip_bus.h"
#include "sim/flash_chip.h"

namespace tovask::sim {

// What the stub's hardware hooks reach beyond flash and registers.
class StubHost {
 public:
  virtual ~StubHost() = default;
  virtual void stub_output(ByteView bytes) = 0;
  virtual void stub_set_baud(std::uint32_t baud) = 0;
  virtual void stub_jump(std::uint32_t entry) = 0;  // into code loaded through the stub
  virtual void stub_run_application() = 0;
  virtual void stub_delay(std::uint32_t microseconds) = 0;
  // False where the range may not be loaded (it overlaps the running stub).
  virtual bool stub_ram_write(std::uint32_t addr, ByteView bytes) = 0;
};

class StubRunner {
 public:
  StubRunner(StubHost& host, FlashChip& flash, ChipBus& bus);
  ~StubRunner();
  StubRunner(const StubRunner&) = delete;
  StubRunner& operator=(const StubRunner&) = delete;

  void start();  // sends the greeting
  void rx(ByteView bytes);
  // Deferred work (read-back stream, baud switch, jumps); true when it wants another call.
  bool poll();
  bool busy() const;

  struct Core;

 private:
  std::unique_ptr<Core> _core;
};

}  // namespace tovask::sim
