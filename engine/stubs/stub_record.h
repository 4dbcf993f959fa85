#pragma once
// A flasher stub program as the engine carries it: code and data with their RAM load
// addresses and the entry point the ROM jumps to.

#include <cstdint>
#include <optional>

#include "engine/common/bytes.h"

namespace tovask {

struct StubRecord {
  std::optional<Bytes> text;
  std::uint32_t text_start = 0;
  std::optional<Bytes> data;
  std::uint32_t data_start = 0;
  std::uint32_t entry = 0;
};

}  // namespace tovask
