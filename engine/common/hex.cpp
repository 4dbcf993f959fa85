/*
 * Renders bytes as compact hex, as a Python-style bytes literal with escapes, or as a dump of
 * sixteen bytes a line with an ASCII column.
 */
#include "engine/common/hex.h"

#include <algorithm>

#include <fmt/printf.h>

namespace tovask {

std::string hexify(ByteView data, bool uppercase) {
  static constexpr char kUpper[] = "0123456789ABCDEF";
  static constexpr char kLower[] = "0123456789abcdef";
  const char* digits = uppercase ? kUpper : kLower;
  std::string out;
  out.reserve(data.size() * 2);
  for (auto b : data) {
    // High nibble first, so 0xAB gives A then B.
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

std::string repr_bytes(ByteView data) {
  std::string out = "b'";
  for (auto b : data) {
    switch (b) {
      case '\\': out += "\\\\"; break;
      case '\'': out += "\\'"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Other bytes outside printable ASCII become \x escapes with two lowercase digits.
        if (b >= 0x20 && b < 0x7F) {
          out.push_back(static_cast<char>(b));
        } else {
          out += fmt::sprintf("\\x%02x", b);
        }
    }
  }
  return out + "'";
}

std::string HexFormatter::str() const {
  if (!auto_split_ || data_.size() <= 16) return hexify(data_, false);
  std::string out;
  for (std::size_t at = 0; at < data_.size(); at += 16) {
    auto line = data_.subspan(at, std::min<std::size_t>(16, data_.size() - at));
    auto first = line.first(std::min<std::size_t>(8, line.size()));
    auto rest = line.subspan(first.size());
    std::string ascii;
    for (auto b : line) ascii.push_back(b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : '.');
    // Each line holds two groups of up to eight bytes, each padded to 16 characters, then the
    // ASCII column with dots for unprintable bytes; 20 bytes give one full line and one line of
    // four.
    out += fmt::sprintf("\n    %-16s %-16s | %s", hexify(first, false), hexify(rest, false), ascii);
  }
  return out;
}

}  // namespace tovask
