#pragma once
// How persistently a connection tries to reach a chip's ROM loader. The defaults are the
// command line's: up to seven cycles, each one reset with normal timing and one with the long
// timing early ESP32 revisions need; five SYNC tries after each reset, with a short pause after
// every failed one. A front end (or a test facing a board known to be silent) may give up sooner.

namespace tovask {

// Counts below one count as one: a connection always makes at least one try.
struct ConnectPolicy {
  int cycles = 7;
  int syncs_per_reset = 5;
  double pause_after_failed_sync = 0.05;  // seconds
};

}  // namespace tovask
