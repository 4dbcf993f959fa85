#pragma once
// How long the simulated board spent on one request, read from its log: the time from the
// request's line to the next request's. An answer streamed in frames (read-back, sector
// digests) falls wholly inside, and so does the host's turn-around before its next request.

#include <optional>
#include <string>
#include <string_view>

namespace tovask::bench {

// The span of the first request with this opcode ("0xd4"); nothing when the log has no such
// request, or no request after it.
std::optional<double> request_span_s(const std::string& log_path, std::string_view op);

}  // namespace tovask::bench
