#pragma once
// Reading the board's JSON-lines log in tests: the events it wrote and the faults among them.

#include <fstream>
#include <string>
#include <vector>

namespace tovask::test {

inline std::vector<std::string> board_log_lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The log lines of the named event.
inline std::vector<std::string> board_events(const std::string& path, const std::string& name) {
  std::vector<std::string> found;
  for (const std::string& line : board_log_lines(path))
    if (line.find("\"event\":\"" + name + "\"") != std::string::npos) found.push_back(line);
  return found;
}

// Events that mean the program on the emulated chip did something a real chip would punish:
// any of them fails a test that runs our stub.
inline std::vector<std::string> board_faults(const std::string& path) {
  static const char* const FAULTS[] = {"crash",         "rx-overflow",        "tx-overflow",       "tx-garbled",
                                       "rom-ram-write", "rx-fifo-alias-read", "flash-not-attached", "rom-misuse",
                                       "rom-read"};
  std::vector<std::string> found;
  for (const char* name : FAULTS)
    for (std::string& line : board_events(path, name)) found.push_back(std::move(line));
  return found;
}

}  // namespace tovask::test
