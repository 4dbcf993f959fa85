#pragma once
// Faults the board can be told to show, for reliability tests of the host: answers that
// get lost or damaged, a board that falls silent, commands that always fail.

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

  bool empty() const;
};

// Adds one --fault specification ("drop-answer:N", "corrupt:N[@OFFSET]", "silent-after:N",
// "fail:OPCODE"); throws std::invalid_argument naming what is wrong.
void add_fault(FaultPlan& plan, std::string_view spec);

class FaultInjector {
 public:
  explicit FaultInjector(FaultPlan plan) : _plan(std::move(plan)) {}

  // How many of n newly received bytes the board still hears.
  std::size_t admit_received(std::size_t n);
  bool silenced() const { return _silenced; }
  bool fails(std::uint8_t op) const;

  // Counts one frame on its way out; damages it in place when asked to. False when the
  // frame is to be lost. status_bytes says where a response keeps its first status byte.
  bool pass_answer(Bytes& packet, std::size_t status_bytes);

  std::uint64_t answers_seen() const { return _answers; }

 private:
  FaultPlan _plan;
  std::uint64_t _received = 0;
  std::uint64_t _answers = 0;
  bool _silenced = false;
};

}  // namespace tovask::sim
