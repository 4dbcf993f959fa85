/*
 * Writes the board's log as JSON lines. A log built with no path has no file, so every logging
 * method returns at once. Each line starts with _prefix's elapsed time and has its fields
 * appended. _write then closes it with a brace and flushes it. Command lines give the mode, the
 * opcode, the data length, the request words that LOGGED_FIELDS names for that opcode, and the
 * status when one is known.
 */
#include "sim/command_log.h"

#include <cerrno>
#include <cstring>
#include <array>
#include <stdexcept>

namespace tovask::sim {

namespace {

// The request words each command's log line names, in the order they are sent.
struct LoggedFields {
  std::uint8_t op;
  // Word n of the request data gets the name in slot n.
  std::array<const char*, 6> words;  // unused places stay null
};

const LoggedFields LOGGED_FIELDS[] = {
    {0x02, {"size", "blocks", "blocksize", "offset"}},
    {0x03, {"datalen", "seq"}},
    {0x04, {"flag"}},
    {0x05, {"size", "blocks", "blocksize", "offset"}},
    {0x06, {"flag", "entry"}},
    {0x07, {"datalen", "seq"}},
    {0x09, {"addr", "value", "mask", "delay"}},
    {0x0A, {"addr"}},
    {0x0B, {"id", "size", "blocksize", "sectorsize", "pagesize", "statusmask"}},
    {0x0D, {"pins"}},
    {0x0F, {"baud", "oldbaud"}},
    {0x10, {"size", "blocks", "blocksize", "offset"}},
    {0x11, {"datalen", "seq"}},
    {0x12, {"flag"}},
    {0x13, {"addr", "size"}},
    {0xD1, {"offset", "size"}},
    {0xD2, {"offset", "size", "packetsize", "inflight"}},
    {0xD4, {"offset", "size"}},
};

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

CommandLog::CommandLog(const std::optional<std::string>& path) {
  if (!path) return;
  _file = std::fopen(path->c_str(), "w");
  // The message carries fopen's errno text, so the caller sees why the file could not be opened.
  if (!_file) throw std::runtime_error("cannot open log file " + *path + ": " + std::strerror(errno));
}

CommandLog::~CommandLog() {
  if (_file) std::fclose(_file);
}

std::string CommandLog::_prefix() const {
  // Seconds since this log was built, to six decimals: 1.5 s gives {"t":1.500000. The brace is
  // left open for the caller's fields.
  std::chrono::duration<double> t = std::chrono::steady_clock::now() - _start;
  char text[48];
  std::snprintf(text, sizeof text, "{\"t\":%.6f", t.count());
  return text;
}

void CommandLog::_write(const std::string& line) {
  std::fputs(line.c_str(), _file);
  std::fputc('\n', _file);
  // Flushing after each line lets a reader following the file see every line whole as soon as it
  // is written.
  std::fflush(_file);
}

void CommandLog::command(std::string_view mode, const Request& request, std::optional<std::uint8_t> status) {
  if (!_file) return;
  char op[8];
  std::snprintf(op, sizeof op, "0x%02x", request.op);
  std::string line = _prefix() + ",\"mode\":\"" + std::string(mode) + "\",\"op\":\"" + op +
                     "\",\"len\":" + std::to_string(request.data.size());
  for (const auto& fields : LOGGED_FIELDS) {
    if (fields.op != request.op) continue;
    std::size_t n = 0;
    for (const char* name : fields.words) {
      // A word is logged only when the data holds all of its bytes. With 6 bytes of data, only
      // word 0 (bytes 0 to 3) is logged.
      if (name && request.data.size() >= (n + 1) * 4)
        line += std::string(",\"") + name + "\":" + std::to_string(data_word(request, n));
      // Null slots advance the index too, so each name stays matched to its word position.
      ++n;
    }
  }
  if (status) line += ",\"status\":" + std::to_string(*status);
  _write(line + "}");
}

void CommandLog::event(std::string_view name, std::string_view key, std::uint64_t value) {
  if (!_file) return;
  std::string line = _prefix() + ",\"event\":\"" + std::string(name) + "\"";
  if (!key.empty()) line += ",\"" + std::string(key) + "\":" + std::to_string(value);
  _write(line + "}");
}

}  // namespace tovask::sim

namespace tovask::sim {

void CommandLog::event_text(std::string_view name, const std::vector<std::pair<std::string, std::string>>& details) {
  if (!_file) return;
  // Unlike event(), this escapes the name and every key and value through json_string.
  std::string line = _prefix() + ",\"event\":" + json_string(name);
  for (const auto& [key, value] : details) line += "," + json_string(key) + ":" + json_string(value);
  _write(line + "}");
}

void CommandLog::event_numbers(std::string_view name,
                               const std::vector<std::pair<std::string, std::uint64_t>>& details) {
  if (!_file) return;
  std::string line = _prefix() + ",\"event\":" + json_string(name);
  // Values are written as bare JSON numbers, not as strings.
  for (const auto& [key, value] : details) line += "," + json_string(key) + ":" + std::to_string(value);
  _write(line + "}");
}

}  // namespace tovask::sim
