#pragma once
// Plain sleeps of the engine's thread (reset pulses, retry pauses). Tests may replace the
// function to run connection retries without real waiting.

namespace tovask {

using SleepFunction = void (*)(double seconds);

void sleep_seconds(double seconds);
// Returns the previous function; nullptr restores real sleeping.
SleepFunction set_sleep_function(SleepFunction fn);

}  // namespace tovask
