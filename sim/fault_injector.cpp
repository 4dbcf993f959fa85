#include "sim/fault_injector.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>

namespace tovask::sim {

namespace {

std::uint64_t parse_number(std::string_view text, std::string_view spec) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    throw std::invalid_argument("bad number '" + std::string(text) + "' in fault '" + std::string(spec) + "'");
  return value;
}

std::uint64_t parse_answer_number(std::string_view text, std::string_view spec) {
  std::uint64_t n = parse_number(text, spec);
  if (n == 0) throw std::invalid_argument("answers are counted from 1 in fault '" + std::string(spec) + "'");
  return n;
}

}  // namespace

bool FaultPlan::empty() const {
  return dropped_answers.empty() && corrupted_answers.empty() && !silent_after && failing_opcodes.empty();
}

void add_fault(FaultPlan& plan, std::string_view spec) {
  auto colon = spec.find(':');
  if (colon == std::string_view::npos)
    throw std::invalid_argument("fault '" + std::string(spec) +
                                "' needs the form KIND:N (drop-answer, corrupt, silent-after, fail)");
  std::string_view kind = spec.substr(0, colon);
  std::string_view arg = spec.substr(colon + 1);
  if (kind == "drop-answer") {
    plan.dropped_answers.push_back(parse_answer_number(arg, spec));
  } else if (kind == "corrupt") {
    auto at = arg.find('@');
    FaultPlan::Corruption c{parse_answer_number(arg.substr(0, at), spec), std::nullopt};
    if (at != std::string_view::npos) c.offset = static_cast<std::size_t>(parse_number(arg.substr(at + 1), spec));
    plan.corrupted_answers.push_back(c);
  } else if (kind == "silent-after") {
    plan.silent_after = parse_number(arg, spec);
  } else if (kind == "fail") {
    std::uint64_t op = parse_number(arg, spec);
    if (op > 0xFF) throw std::invalid_argument("opcode out of range in fault '" + std::string(spec) + "'");
    plan.failing_opcodes.push_back(static_cast<std::uint8_t>(op));
  } else {
    throw std::invalid_argument("unknown fault kind '" + std::string(kind) +
                                "' (use drop-answer, corrupt, silent-after or fail)");
  }
}

std::size_t FaultInjector::admit_received(std::size_t n) {
  if (_silenced) return 0;
  if (!_plan.silent_after) {
    _received += n;
    return n;
  }
  std::uint64_t room = *_plan.silent_after - std::min(_received, *_plan.silent_after);
  auto admitted = static_cast<std::size_t>(std::min<std::uint64_t>(room, n));
  _received += admitted;
  if (_received >= *_plan.silent_after) _silenced = true;
  return admitted;
}

bool FaultInjector::fails(std::uint8_t op) const {
  return std::find(_plan.failing_opcodes.begin(), _plan.failing_opcodes.end(), op) != _plan.failing_opcodes.end();
}

bool FaultInjector::pass_answer(Bytes& packet, std::size_t status_bytes) {
  ++_answers;
  const auto& dropped = _plan.dropped_answers;
  if (std::find(dropped.begin(), dropped.end(), _answers) != dropped.end()) return false;
  for (const auto& c : _plan.corrupted_answers) {
    if (c.answer != _answers || packet.empty()) continue;
    std::size_t at = c.offset.value_or(packet.size() >= status_bytes ? packet.size() - status_bytes : 0);
    packet[std::min(at, packet.size() - 1)] ^= 0xFF;
  }
  return true;
}

}  // namespace tovask::sim
