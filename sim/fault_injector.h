#pragma once
// Faults the board can be told to show, for reliability tests of the host: answers that
// get lost or damaged, a board that falls silent, commands that always fail, a port that
// vanishes. Faults are placed by counting over the whole session, or within the traffic of
// one opcode, so a test can hit one protocol step.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/common/bytes.h"

namespace tovask::sim {

struct FaultPlan {
  struct Corruption {
    std::uint64_t answer;
    std::optional<std::size_t> offset;  // byte to invert; default: the first status byte
  };
  std::vector<std::uint64_t> dropped_answers;  // 1-based over every frame the board sends
  std::vector<Corruption> corrupted_answers;
  std::optional<std::uint64_t> silent_after;   // received bytes
  std::vector<std::uint8_t> failing_opcodes;
  // Placed within one opcode's traffic: frames sent count against the last request received
  // (the stub's greeting counts against the RAM download's end, read-back frames against the
  // read), requests by their own opcode; both counted from 1 across resets.
  struct OpFault {
    enum class Kind { drop, corrupt, silence, vanish };
    Kind kind;
    std::uint8_t op;
    std::uint64_t n;
    std::optional<std::size_t> offset;  // corrupt: byte to invert; default the first status byte
  };
  std::vector<OpFault> op_faults;

  bool empty() const;
  // Some frame the board sends is to be lost or damaged.
  bool touches_answers() const;
};

// Adds one --fault specification ("drop-answer:N", "corrupt:N[@OFFSET]", "silent-after:N",
// "fail:OPCODE", "drop-answer-op:OPCODE[:N]", "corrupt-op:OPCODE[:N][@OFFSET]",
// "silent-op:OPCODE[:N]", "vanish-op:OPCODE[:N]"); throws std::invalid_argument naming what
// is wrong.
void add_fault(FaultPlan& plan, std::string_view spec);

class FaultInjector {
 public:
  explicit FaultInjector(FaultPlan plan) : _plan(std::move(plan)) {}

  // How many of n newly received bytes the board still hears.
  std::size_t admit_received(std::size_t n);
  bool silenced() const { return _silenced; }
  // Silenced by a silent-op fault: later frames already received are not heard either.
  bool silenced_at_request() const { return _silenced_at_request; }
  bool fails(std::uint8_t op) const;

  // What becomes of a request the board has just received: it goes on, or the board falls
  // silent (from this request on), or the port is to vanish now.
  enum class RequestFate { pass, silence, vanish };
  RequestFate on_request(std::uint8_t op);

  // Counts one frame on its way out; damages it in place when asked to. False when the
  // frame is to be lost. status_bytes says where a response keeps its first status byte.
  bool pass_answer(Bytes& packet, std::size_t status_bytes);

  std::uint64_t answers_seen() const { return _answers; }
  const FaultPlan& plan() const { return _plan; }

 private:
  FaultPlan _plan;
  std::uint64_t _received = 0;
  std::uint64_t _answers = 0;
  bool _silenced = false;
  bool _silenced_at_request = false;
  std::optional<std::uint8_t> _last_op;
  std::uint64_t _requests_of_op[256] = {};
  std::uint64_t _answers_of_op[256] = {};
};

}  // namespace tovask::sim
