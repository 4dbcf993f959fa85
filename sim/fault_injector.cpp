/*
 * Turns --fault specifications into a FaultPlan and applies that plan as traffic passes.
 * admit_received clips incoming bytes once a silent-after budget is spent. on_request counts each
 * opcode's requests and decides whether the port vanishes or the board falls silent. pass_answer
 * counts outgoing frames, then drops or byte-inverts them. Session counts and per-opcode counts
 * start at 1 and are never reset here. pass_answer charges a frame to the opcode of the latest
 * on_request, so a request must go through on_request before its answers pass.
 */
#include "sim/fault_injector.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/common/number_text.h"

namespace tovask::sim {

namespace {

// Every numeric field of a spec goes through here, so a malformed number anywhere throws
// invalid_argument quoting the whole spec.
std::uint64_t parse_number(std::string_view text, std::string_view spec) {
  const std::optional<std::uint64_t> value = parse_hex_or_decimal(text);
  if (!value) {
    throw std::invalid_argument("bad number '" + std::string(hex_or_decimal_digits(text).digits) + "' in fault '" +
                                std::string(spec) + "'");
  }
  return *value;
}

// Answer and request counters are incremented before they are compared, so the first one is 1 and
// an N of 0 could never match; it is refused instead of being silently ignored.
std::uint64_t parse_answer_number(std::string_view text, std::string_view spec) {
  std::uint64_t n = parse_number(text, spec);
  if (n == 0) throw std::invalid_argument("answers are counted from 1 in fault '" + std::string(spec) + "'");
  return n;
}

// Opcodes index the injector's 256-entry per-opcode counters, so anything above one byte is
// refused here.
std::uint8_t parse_opcode(std::string_view text, std::string_view spec) {
  std::uint64_t op = parse_number(text, spec);
  if (op > 0xFF) throw std::invalid_argument("opcode out of range in fault '" + std::string(spec) + "'");
  return static_cast<std::uint8_t>(op);
}

// OPCODE[:N][@OFFSET] of the opcode-placed faults; N defaults to 1.
FaultPlan::OpFault parse_op_fault(FaultPlan::OpFault::Kind kind, std::string_view arg, std::string_view spec) {
  // The @OFFSET is cut off before the colon split, so "16:3@5" gives opcode 16, count 3, byte 5,
  // and "16" alone gives opcode 16, count 1, no offset.
  FaultPlan::OpFault fault{kind, 0, 1, std::nullopt};
  if (auto at = arg.find('@'); at != std::string_view::npos) {
    if (kind != FaultPlan::OpFault::Kind::corrupt)
      throw std::invalid_argument("only corrupt-op takes @OFFSET, in fault '" + std::string(spec) + "'");
    fault.offset = static_cast<std::size_t>(parse_number(arg.substr(at + 1), spec));
    arg = arg.substr(0, at);
  }
  // With no colon, substr(0, npos) is the whole argument, so the opcode parse sees all of it.
  auto colon = arg.find(':');
  fault.op = parse_opcode(arg.substr(0, colon), spec);
  if (colon != std::string_view::npos) fault.n = parse_answer_number(arg.substr(colon + 1), spec);
  return fault;
}

// Without an offset, the byte inverted is packet.size() - status_bytes: for a 12-byte packet with
// 2 status bytes that is index 10. A packet shorter than status_bytes gets byte 0. An explicit
// offset past the end is clamped to the last byte, so offset 50 on 12 bytes hits index 11.
void invert_byte(Bytes& packet, std::optional<std::size_t> offset, std::size_t status_bytes) {
  if (packet.empty()) return;
  std::size_t at = offset.value_or(packet.size() >= status_bytes ? packet.size() - status_bytes : 0);
  packet[std::min(at, packet.size() - 1)] ^= 0xFF;
}

}  // namespace

bool FaultPlan::empty() const {
  return dropped_answers.empty() && corrupted_answers.empty() && !silent_after && failing_opcodes.empty() &&
         op_faults.empty();
}

// silent-after, fail, silent-op and vanish-op leave outgoing frames intact, so only the
// session-wide lists and the drop and corrupt op faults count here.
bool FaultPlan::touches_answers() const {
  if (!dropped_answers.empty() || !corrupted_answers.empty()) return true;
  return std::any_of(op_faults.begin(), op_faults.end(), [](const OpFault& f) {
    return f.kind == OpFault::Kind::drop || f.kind == OpFault::Kind::corrupt;
  });
}

// The kind ends at the first colon, so op-fault arguments may hold a further colon for N. Repeated
// specs append, except silent-after, which replaces any earlier value.
void add_fault(FaultPlan& plan, std::string_view spec) {
  auto colon = spec.find(':');
  if (colon == std::string_view::npos)
    throw std::invalid_argument("fault '" + std::string(spec) +
                                "' needs the form KIND:N (drop-answer, corrupt, silent-after, fail, drop-answer-op, "
                                "corrupt-op, silent-op, vanish-op)");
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
    plan.failing_opcodes.push_back(parse_opcode(arg, spec));
  } else if (kind == "drop-answer-op") {
    plan.op_faults.push_back(parse_op_fault(FaultPlan::OpFault::Kind::drop, arg, spec));
  } else if (kind == "corrupt-op") {
    plan.op_faults.push_back(parse_op_fault(FaultPlan::OpFault::Kind::corrupt, arg, spec));
  } else if (kind == "silent-op") {
    plan.op_faults.push_back(parse_op_fault(FaultPlan::OpFault::Kind::silence, arg, spec));
  } else if (kind == "vanish-op") {
    plan.op_faults.push_back(parse_op_fault(FaultPlan::OpFault::Kind::vanish, arg, spec));
  } else {
    throw std::invalid_argument("unknown fault kind '" + std::string(kind) +
                                "' (use drop-answer, corrupt, silent-after, fail, drop-answer-op, corrupt-op, "
                                "silent-op or vanish-op)");
  }
}

// Example: silent_after 10, 8 bytes already heard, 5 arriving: room is 2, so 2 are admitted, the
// total reaches 10 and every later call returns 0. A silent-after of 0 silences the board on the
// first call. The min keeps room from going below zero.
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

// The last opcode is recorded before any early return, so pass_answer charges the answers to this
// request even when it is silenced. Drop and corrupt entries are skipped, and the first vanish or
// silence entry matching this count wins.
FaultInjector::RequestFate FaultInjector::on_request(std::uint8_t op) {
  _last_op = op;
  const std::uint64_t n = ++_requests_of_op[op];
  for (const auto& f : _plan.op_faults) {
    if (f.op != op || f.n != n) continue;
    if (f.kind == FaultPlan::OpFault::Kind::vanish) return RequestFate::vanish;
    if (f.kind == FaultPlan::OpFault::Kind::silence) {
      _silenced = _silenced_at_request = true;
      return RequestFate::silence;
    }
  }
  return RequestFate::pass;
}

// The session count rises even for frames that are dropped. Two corrupt entries on the same answer
// and byte invert it twice and so restore it.
bool FaultInjector::pass_answer(Bytes& packet, std::size_t status_bytes) {
  ++_answers;
  const auto& dropped = _plan.dropped_answers;
  if (std::find(dropped.begin(), dropped.end(), _answers) != dropped.end()) return false;
  for (const auto& c : _plan.corrupted_answers)
    if (c.answer == _answers) invert_byte(packet, c.offset, status_bytes);
  // A frame sent before any request only meets session-wide faults. A frame dropped above never
  // reaches the per-opcode count below.
  if (!_last_op) return true;
  const std::uint64_t n = ++_answers_of_op[*_last_op];
  // A drop returns at once, while every matching corrupt entry is applied in turn.
  for (const auto& f : _plan.op_faults) {
    if (f.op != *_last_op || f.n != n) continue;
    if (f.kind == FaultPlan::OpFault::Kind::drop) return false;
    if (f.kind == FaultPlan::OpFault::Kind::corrupt) invert_byte(packet, f.offset, status_bytes);
  }
  return true;
}

}  // namespace tovask::sim
