/*
 * Runs the engine's monitor on a worker thread and turns how that run ended into one line of
 * failure text for the GUI. Each start first ends any earlier run, then makes fresh stop, done and
 * wanted flags that the new thread captures by shared pointer, so an old thread never touches a
 * newer run's flags. The thread swaps in the caller's sink as the process-wide output for the run,
 * puts the previous sink back, marks itself done and posts the ended call through the GUI channel.
 * stop() clears wanted before joining, which drops that post.
 */
#include "app/monitor_job.h"

#include <exception>

#include "app/gui_channel.h"
#include "engine/cli/exit_request.h"
#include "engine/loader/stopped_error.h"

namespace quenmar {
namespace {

// Empty text means no failure: a normal return, a stop and an exit with status 0 all count as
// success. Example: an exit whose text is "Connecting...\nNo data.\n" loses its trailing newline,
// rfind finds the first newline, and "No data." is returned.
std::string failure_of(const std::function<void()>& run, const tovask::StopSignal& stop) {
  try {
    run();
    return "";
  } catch (const tovask::StoppedError&) {
    return "";
  } catch (const tovask::ExitRequest& request) {
    if (request.status() == 0) return "";
    std::string text = request.text();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const auto newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
  } catch (const std::exception& e) {
    // An error thrown once a stop was asked for is taken as the stop itself, not as a failure.
    if (stop.stop_requested()) return "";
    // Worded as the command line words it.
    return std::string("A fatal error occurred: ") + e.what();
  } catch (...) {
    return "A fatal error occurred: unknown error";
  }
}

}  // namespace

void MonitorJob::start(std::vector<std::string> arguments, std::shared_ptr<tovask::OutputSink> sink,
                       std::function<void(const std::string& failure)> ended) {
  // Joining the previous thread here keeps at most one monitor running.
  stop();
  _stop = std::make_shared<tovask::StopSignal>();
  _done = std::make_shared<std::atomic<bool>>(false);
  _wanted = std::make_shared<bool>(true);
  _thread = std::thread([channel = _channel, engine = _engine, stop = _stop, done = _done, wanted = _wanted,
                         arguments = std::move(arguments), sink = std::move(sink), ended = std::move(ended)] {
    // Because failure_of catches everything, the previous sink is always put back.
    std::shared_ptr<tovask::OutputSink> previous = tovask::output::install(sink);
    const std::string failure = failure_of([&] { engine(arguments, *stop); }, *stop);
    tovask::output::install(std::move(previous));
    *done = true;
    channel->post([wanted, ended, failure] {
      // Checked on the GUI thread when the post arrives; a stop() in between has cleared *wanted.
      if (*wanted && ended) ended(failure);
    });
  });
}

void MonitorJob::stop() {
  if (_wanted) *_wanted = false;
  if (_stop) _stop->request_stop();
  if (_thread.joinable()) _thread.join();
}

}  // namespace quenmar
