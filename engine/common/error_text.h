#pragma once
// The system's text for an errno value, safe to call from any thread (std::strerror may
// share one buffer between threads; the desktop application runs jobs on a worker thread).

#include <string>

namespace tovask {

std::string error_text(int err);

}  // namespace tovask
