#pragma once
// The board's machine-readable log: one JSON object per line for every command received
// (and for a few board events), flushed line by line so tests can follow it live.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sim/packet.h"

namespace tovask::sim {

class CommandLog {
 public:
  // Without a path nothing is written. Throws std::runtime_error when the file cannot open.
  explicit CommandLog(const std::optional<std::string>& path);
  ~CommandLog();
  CommandLog(const CommandLog&) = delete;
  CommandLog& operator=(const CommandLog&) = delete;

  // mode is "rom", "stub" or "none"; status is the error code answered, when known.
  void command(std::string_view mode, const Request& request, std::optional<std::uint8_t> status);
  // {"t":..., "event":name} plus one optional numeric detail.
  void event(std::string_view name, std::string_view key = {}, std::uint64_t value = 0);
  // {"t":..., "event":name} plus numeric details.
  void event_numbers(std::string_view name, const std::vector<std::pair<std::string, std::uint64_t>>& details);
  // {"t":..., "event":name} plus text details, each a JSON string.
  void event_text(std::string_view name, const std::vector<std::pair<std::string, std::string>>& details);

 private:
  std::string _prefix() const;
  void _write(const std::string& line);

  std::FILE* _file = nullptr;
  std::chrono::steady_clock::time_point _start = std::chrono::steady_clock::now();
};

}  // namespace tovask::sim
