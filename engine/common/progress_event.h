#pragma once
// A structured progress report: which stage a job is in and how far it has got. The text
// a job prints stays as it is; a front end that draws a progress bar takes these instead.
//
// Every stage starts with an event whose `done` is 0 and ends with one whose `done` equals
// `total`. Events are sent after the work they count is done: a block is counted once the
// chip has acknowledged it, read-back data once it has arrived. A stage without a byte count
// (connecting, erasing the whole chip) reports 0 of 0.

#include <cstdint>
#include <string_view>

namespace tovask {

enum class ProgressStage {
  connecting,
  uploading_stub,
  erasing,
  writing,
  verifying,
  reading,
};

constexpr std::string_view stage_name(ProgressStage stage) {
  switch (stage) {
    case ProgressStage::connecting: return "connecting";
    case ProgressStage::uploading_stub: return "uploading stub";
    case ProgressStage::erasing: return "erasing";
    case ProgressStage::writing: return "writing";
    case ProgressStage::verifying: return "verifying";
    case ProgressStage::reading: return "reading";
  }
  return "unknown";
}

struct ProgressEvent {
  ProgressStage stage = ProgressStage::connecting;
  std::uint64_t done = 0;   // bytes of this stage's work completed
  std::uint64_t total = 0;  // bytes of this stage's work in all; 0 when there is no byte count

  friend bool operator==(const ProgressEvent&, const ProgressEvent&) = default;
};

}  // namespace tovask
