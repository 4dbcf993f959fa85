/*
 * Expands port names that contain shell wildcards into concrete serial ports and passes plain
 * names through unchanged. For each pattern, matches come from two sources, the system's listed
 * ports (via fnmatch) and paths found on disk (via glob), and are gathered in a set ordered by
 * natural_less. A seen-set shared across all names keeps only the first occurrence of any port, so
 * overlapping patterns add nothing twice.
 */
#include "engine/cli/port_patterns.h"

#include <fnmatch.h>
#include <glob.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string_view>

#include <fmt/printf.h>

#include "engine/loader/errors.h"
#include "engine/platform/port_locator.h"

namespace tovask {
namespace {

// stat follows symbolic links, so a link to a character device counts as one.
bool is_character_device(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

// Names in the order people count ports: /dev/ttyUSB2 before /dev/ttyUSB10.
bool natural_less(const std::string& a, const std::string& b) {
  // Example: "/dev/ttyUSB2" against "/dev/ttyUSB10" matches character by character up to the
  // digits, then compares the runs "2" and "10"; the shorter run is the smaller number, so ttyUSB2
  // sorts first.
  std::size_t i = 0;
  std::size_t j = 0;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      std::size_t ei = i;
      std::size_t ej = j;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      // Without leading zeros, the longer run of digits is the larger number.
      const std::string_view na = std::string_view(a).substr(i, ei - i);
      const std::string_view nb = std::string_view(b).substr(j, ej - j);
      // An all-zero run has no non-zero digit (npos); clamping to its size trims it to empty, so
      // "000" compares as the smallest number.
      const std::string_view ta = na.substr(std::min(na.find_first_not_of('0'), na.size()));
      const std::string_view tb = nb.substr(std::min(nb.find_first_not_of('0'), nb.size()));
      if (ta.size() != tb.size()) return ta.size() < tb.size();
      if (ta != tb) return ta < tb;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j]) return a[i] < b[j];
    ++i;
    ++j;
  }
  // One name ran out first: the shorter remainder sorts first, e.g. "ttyUSB" before "ttyUSB1".
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  // The set needs a strict order that still tells such names apart; otherwise it would treat them
  // as equal and keep only one.
  return a < b;  // equal as numbers ("x01", "x1"): still two names
}

bool is_legacy_uart_node(const std::string& path) { return path.rfind("/dev/ttyS", 0) == 0; }

std::vector<std::string> matches_on_disk(const std::string& pattern) {
  glob_t found{};
  std::vector<std::string> paths;
  // A non-zero return (no match or an error) yields no paths; globfree still runs on the
  // zero-initialised struct.
  if (::glob(pattern.c_str(), 0, nullptr, &found) == 0) {
    for (std::size_t i = 0; i < found.gl_pathc; ++i) paths.emplace_back(found.gl_pathv[i]);
  }
  ::globfree(&found);
  return paths;
}

}  // namespace

bool is_port_pattern(const std::string& name) {
  // Network locators are excluded even when they contain *, ? or [.
  return !is_network_locator(name) && name.find_first_of("*?[") != std::string::npos;
}

std::vector<std::string> expand_port_names(const std::vector<std::string>& names, const std::vector<std::string>& listed,
                                           bool require_matches) {
  std::vector<std::string> ports;
  std::set<std::string> seen;
  const auto add = [&](const std::string& name) {
    if (seen.insert(name).second) ports.push_back(name);
  };
  for (const std::string& name : names) {
    if (!is_port_pattern(name)) {
      add(name);
      continue;
    }
    std::set<std::string, decltype(&natural_less)> matched(&natural_less);
    for (const std::string& port : listed) {
      if (::fnmatch(name.c_str(), port.c_str(), FNM_PATHNAME) == 0) matched.insert(port);
    }
    const std::set<std::string> listed_set(listed.begin(), listed.end());
    for (const std::string& path : matches_on_disk(name)) {
      if (!is_character_device(path)) continue;
      // A /dev/ttyS node found on disk is kept only when the system's list also has it.
      if (is_legacy_uart_node(path) && !listed_set.contains(path)) continue;
      matched.insert(path);
    }
    // Without `require_matches`, a pattern that matches nothing silently adds nothing.
    if (matched.empty() && require_matches) {
      throw FatalError(fmt::sprintf("No serial port matches %s.", name));
    }
    for (const std::string& port : matched) add(port);
  }
  return ports;
}

}  // namespace tovask
