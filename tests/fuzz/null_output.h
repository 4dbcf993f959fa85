#pragma once
// Silences the engine's process-wide output for a fuzz target: traces and messages are
// formatted as usual (so that code runs too) and then dropped.

#include <memory>
#include <string_view>

#include "engine/common/output_sink.h"

namespace tovask::fuzz {

class NullOutput : public OutputSink {
 public:
  void write(std::string_view /*text*/) override {}
  void flush() override {}
};

inline void silence_output() { output::install(std::make_shared<NullOutput>()); }

}  // namespace tovask::fuzz
