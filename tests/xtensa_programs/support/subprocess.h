#pragma once
// A child program with its standard input and output (and error, merged) on pipes, for the
// reference tools the tests drive (QEMU's monitor, objdump). Every read waits until a
// deadline at most; the child is killed and reaped when the object goes.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovask::xtensa_test {

// The full path of `program` found on PATH, or nothing.
std::optional<std::string> find_on_path(const std::string& program);

class Subprocess {
 public:
  // Starts argv[0] (a path) with the arguments; throws std::runtime_error if it cannot.
  explicit Subprocess(const std::vector<std::string>& argv);
  ~Subprocess();
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  // Writes all of `text` to the child's input; false when the child stopped reading.
  bool write(const std::string& text);
  // Reads until `text` appears in the output since the last call (returned, up to and
  // including `text`), or until the deadline / end of output (nothing returned).
  std::optional<std::string> read_until(const std::string& text, std::chrono::steady_clock::time_point deadline);
  // Reads everything until the child closes its output; nothing at the deadline.
  std::optional<std::string> read_all(std::chrono::steady_clock::time_point deadline);
  // Waits for the exit status until the deadline, then kills; -1 if killed or signalled.
  int wait(std::chrono::steady_clock::time_point deadline);
  // What has been read but not yet returned (for error messages).
  const std::string& pending() const { return _buffer; }

 private:
  // Appends what is available within the deadline; false at end of output or deadline.
  bool fill(std::chrono::steady_clock::time_point deadline);
  void kill_child();

  pid_t _pid = -1;
  int _in = -1;
  int _out = -1;
  bool _eof = false;
  std::string _buffer;
};

// Runs a program to completion with a bounded time; the output, or an error text.
struct ProgramOutput {
  bool ok = false;        // exited with status 0 within the time
  std::string output;     // standard output and error
  std::string error;      // why not ok
};
ProgramOutput run_program(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

}  // namespace tovask::xtensa_test
