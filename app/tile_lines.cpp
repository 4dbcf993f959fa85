/*
 * attempt_started makes a new TileSink for each attempt, bound to that attempt's port. The sink's
 * events and records, and each attempt's ending, are posted as tasks that hold the shared const
 * TileCalls. The callbacks therefore stay alive for queued tasks even after TileLines is gone. A
 * TileCalls member that is empty is skipped.
 */
#include "app/tile_lines.h"

#include "app/gui_channel.h"
#include "engine/common/output_sink.h"

namespace quenmar {
namespace {

// One attempt's sink: its events go to the board's tile; its text goes nowhere.
class TileSink : public tovask::OutputSink {
 public:
  TileSink(std::shared_ptr<GuiChannel> channel, std::shared_ptr<const TileCalls> calls, std::string port)
      : _channel(std::move(channel)), _calls(std::move(calls)), _port(std::move(port)) {}

  // The engine's text is dropped; only events and records reach the tile.
  void write(std::string_view) override {}
  void flush() override {}
  void progress(const tovask::ProgressEvent& event) override {
    // The port and the event are copied into the task because it runs later, on the GUI thread.
    _channel->post([calls = _calls, port = _port, event] {
      if (calls->progress) calls->progress(port, event);
    });
  }
  void job_updated(const tovask::JobResult& result) override {
    _channel->post([calls = _calls, port = _port, result] {
      if (calls->record) calls->record(port, result);
    });
  }

 private:
  std::shared_ptr<GuiChannel> _channel;
  std::shared_ptr<const TileCalls> _calls;
  std::string _port;
};

}  // namespace

// The attempt numbers are not used: every attempt of a port gets the same kind of sink.
std::shared_ptr<tovask::OutputSink> TileLines::attempt_started(const std::string& port, unsigned, unsigned) {
  return std::make_shared<TileSink>(_channel, _calls, port);
}

void TileLines::attempt_ended(const std::string& port, const tovask::JobResult& result, bool last) {
  _channel->post([calls = _calls, port, result, last] {
    if (calls->ended) calls->ended(port, result, last);
  });
}

}  // namespace quenmar
