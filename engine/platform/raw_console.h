#pragma once
// The user's terminal in raw mode for an interactive session (the serial monitor): keys reach
// the program as they are typed, one by one and without echo, while Ctrl-C still raises
// SIGINT. Output processing stays as it was, so lines the program prints end where they should.
// The terminal's settings are put back when the object goes, by restore_raw_console() on a
// path that leaves without unwinding (a forced exit), and before SIGPIPE, SIGHUP or SIGQUIT
// end the process.

namespace tovask {

class RawConsole {
 public:
  // Switches `fd` to raw mode when it is a terminal; otherwise does nothing (active() false).
  explicit RawConsole(int fd);
  ~RawConsole();
  RawConsole(const RawConsole&) = delete;
  RawConsole& operator=(const RawConsole&) = delete;

  bool active() const { return _active; }

 private:
  bool _active = false;
};

// Puts back the settings of the terminal a RawConsole holds in raw mode, if any. Safe from
// any thread and from a signal handler.
void restore_raw_console() noexcept;

}  // namespace tovask
