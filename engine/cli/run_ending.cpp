/*
 * Turns the run's final exception, if any, into a printed message and an exit status by rethrowing
 * it and catching it by kind. The output sink is flushed on every path before returning or writing
 * directly to stdout or stderr, so buffered job output comes before the closing message.
 */
#include "engine/cli/run_ending.h"

#include <csignal>
#include <cstdio>

#include <fmt/printf.h>

#include "engine/cli/exit_request.h"
#include "engine/common/output_sink.h"
#include "engine/loader/errors.h"
#include "engine/loader/stopped_error.h"

namespace tovask {

int end_run(const std::exception_ptr& failure, int signal_number) {
  if (!failure) {
    output::flush();
    return 0;
  }
  try {
    // The first matching clause wins, so each kind must come before any kind it derives from.
    std::rethrow_exception(failure);
  } catch (const StoppedError&) {
    // Interrupted by a signal: the job's own lines said what it left behind.
    if (signal_number == 0) {
      output::write("\nA fatal error occurred: Stopped at the user's request.\n");
      output::flush();
      return 2;
    }
    output::write(fmt::sprintf("\nA fatal error occurred: Interrupted by %s.\n",
                               signal_number == SIGINT ? "Ctrl-C (SIGINT)" : "SIGTERM"));
    output::flush();
    // With the usual signal numbers, SIGINT (2) gives 130 and SIGTERM (15) gives 143.
    return 128 + signal_number;
  } catch (const ExitRequest& request) {
    output::flush();
    // The request's text goes straight to the stream it names, after the sink has been flushed.
    std::fputs(request.text().c_str(), request.stream() == ExitStream::error ? stderr : stdout);
    return request.status();
  } catch (const FatalError& e) {
    output::write(fmt::sprintf("\nA fatal error occurred: %s\n", e.what()));
    output::flush();
    return 2;
  } catch (const std::exception& e) {
    // Serial-port, file and internal errors: one line naming what failed.
    output::flush();
    std::fprintf(stderr, "\nA fatal error occurred: %s\n", e.what());
    return 1;
  }
}

}  // namespace tovask
