#pragma once
// Runs a call that must end within a time bound, without letting a call that does not hang
// the test: past the bound the test reports it and `release` is called, which must make the
// call end (a hostile server stops sending, a port is interrupted). Not a speed check: bounds
// are generous, the time-out under test plus slack.
//
//   const double took = bounded_run(5s, [&] { EXPECT_FATAL(loader.read_reg(0), "..."); },
//                                   [&] { server.stop_sending(); });

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

namespace tovask::testing {

// Seconds the call took (its exceptions reach the caller once it has ended).
inline double bounded_run(std::chrono::milliseconds limit, const std::function<void()>& call,
                          const std::function<void()>& release) {
  const auto start = std::chrono::steady_clock::now();
  std::future<void> done = std::async(std::launch::async, call);
  if (done.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "still running after " << limit.count() << " ms";
    release();
  }
  done.get();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tovask::testing
