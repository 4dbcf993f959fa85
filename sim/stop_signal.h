#pragma once
// SIGINT, SIGTERM and SIGHUP ask the board to stop. The request is a flag plus a byte in a
// pipe, so a wait on the terminal wakes up at once.

namespace tovask::sim {

void install_stop_signals();
bool stop_requested();
// Readable once a stop has been requested (for poll); -1 before install_stop_signals().
int stop_fd();
// Asks for a stop from inside the program (tests, fatal errors).
void request_stop();

}  // namespace tovask::sim
