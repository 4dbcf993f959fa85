#include "sim/flash_fault.h"

#include <charconv>
#include <stdexcept>
#include <string>

namespace tovask::sim {

bool parse_flash_fault(std::string_view spec, std::vector<std::uint32_t>& addresses) {
  constexpr std::string_view KIND = "flash-fail:";
  if (spec.substr(0, KIND.size()) != KIND) return false;
  std::string_view text = spec.substr(KIND.size());
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    throw std::invalid_argument("fault '" + std::string(spec) + "': ADDRESS must be a flash address (decimal or 0x hex)");
  addresses.push_back(value);
  return true;
}

}  // namespace tovask::sim
