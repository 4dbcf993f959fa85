/*
 * Writes one trace line, stamped with the seconds since this tracer's previous line; the first
 * line shows +0.000.
 */
#include "engine/loader/tracer.h"

#include <chrono>

#include "engine/common/output_sink.h"

namespace tovask {

void Tracer::emit(const std::string& message) {
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  const double delta = last_trace_ ? now - *last_trace_ : 0.0;
  last_trace_ = now;
  output::write(fmt::sprintf("TRACE +%.3f %s\n", delta, message));
}

}  // namespace tovask
