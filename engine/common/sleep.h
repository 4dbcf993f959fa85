#pragma once
// Sleeps of the engine's thread (reset pulses, retry pauses). A sleep ends early when the
// thread's job is asked to stop (engine/common/stop_signal.h); the job's next stop check
// then ends it. Tests may replace the function to run connection retries without real waiting.

namespace tovask {

using SleepFunction = void (*)(double seconds);

void sleep_seconds(double seconds);
// Returns the previous function; nullptr restores real sleeping.
SleepFunction set_sleep_function(SleepFunction fn);

}  // namespace tovask
