#pragma once
// How the command line ends a run without an operation: help requests, usage errors and the
// subcommand-less call. Nothing in the engine calls exit(); the caller of `main` decides.

#include <exception>
#include <string>
#include <utility>

namespace tovask {

enum class ExitStream { output, error };

class ExitRequest : public std::exception {
 public:
  ExitRequest(int status, std::string text, ExitStream stream)
      : status_(status), text_(std::move(text)), stream_(stream) {}

  int status() const { return status_; }
  // What to print before ending (help or usage text), already ending with a newline; may be empty.
  const std::string& text() const { return text_; }
  ExitStream stream() const { return stream_; }
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  int status_;
  std::string text_;
  ExitStream stream_;
};

// A bad command line: the parser's usage text, then "<prog>: error: <message>", on the error
// stream, status 2.
class UsageError : public ExitRequest {
 public:
  UsageError(const std::string& usage, const std::string& prog, std::string message)
      : ExitRequest(2, usage + prog + ": error: " + message + "\n", ExitStream::error),
        message_(std::move(message)) {}

  // The message alone, without usage text or program name.
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

}  // namespace tovask
