#pragma once
// The production window's view of its boards' jobs: each attempt's progress events and typed
// record, and each attempt's ending, posted to the GUI thread in the order they happen. The
// engine's text is not shown: a tile shows the stage, the board and the ending.

#include <functional>
#include <memory>
#include <string>

#include "engine/cli/board_lines.h"
#include "engine/common/job_result.h"
#include "engine/common/progress_event.h"

namespace quenmar {

class GuiChannel;

// What the window does with each change, on the GUI thread.
struct TileCalls {
  std::function<void(const std::string& port, const tovask::ProgressEvent& event)> progress;
  std::function<void(const std::string& port, const tovask::JobResult& result)> record;
  std::function<void(const std::string& port, const tovask::JobResult& result, bool last)> ended;
};

class TileLines : public tovask::BoardLines {
 public:
  TileLines(std::shared_ptr<GuiChannel> channel, TileCalls calls)
      : _channel(std::move(channel)), _calls(std::make_shared<const TileCalls>(std::move(calls))) {}

  std::shared_ptr<tovask::OutputSink> attempt_started(const std::string& port, unsigned attempt,
                                                      unsigned attempts) override;
  void attempt_ended(const std::string& port, const tovask::JobResult& result, bool last) override;
  void status(const std::string& /*text*/) override {}
  void finish() override {}

 private:
  std::shared_ptr<GuiChannel> _channel;
  std::shared_ptr<const TileCalls> _calls;
};

}  // namespace quenmar
