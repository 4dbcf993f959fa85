#pragma once
// A pseudo-terminal for tests: the test keeps the master side and hands the slave's
// device name to the code under test, which opens it as a serial port.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <stdexcept>
#include <string>

#include "engine/common/bytes.h"

namespace tovask::test {

class PtyPair {
 public:
  PtyPair() {
    _master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    std::array<char, 128> name{};
    if (_master < 0 || ::grantpt(_master) != 0 || ::unlockpt(_master) != 0 ||
        ::ptsname_r(_master, name.data(), name.size()) != 0) {
      close_master();
      throw std::runtime_error("could not create a pseudo-terminal");
    }
    _slave_name = name.data();
  }
  ~PtyPair() { close_master(); }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& slave_name() const { return _slave_name; }

  void write(ByteView data) {
    for (std::size_t done = 0; done < data.size();) {
      const ssize_t put = ::write(_master, data.data() + done, data.size() - done);
      if (put <= 0) throw std::runtime_error("write to pseudo-terminal master failed");
      done += static_cast<std::size_t>(put);
    }
  }

  // Up to n bytes, waiting at most `bound` for them all.
  Bytes read(std::size_t n, std::chrono::milliseconds bound = std::chrono::seconds(2)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    Bytes out;
    while (out.size() < n) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{_master, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      std::array<std::uint8_t, 4096> chunk{};
      const ssize_t got = ::read(_master, chunk.data(), std::min(chunk.size(), n - out.size()));
      if (got <= 0) break;
      out.insert(out.end(), chunk.begin(), chunk.begin() + got);
    }
    return out;
  }

  void close_master() {
    if (_master >= 0) ::close(_master);
    _master = -1;
  }

 private:
  int _master = -1;
  std::string _slave_name;
};

}  // namespace tovask::test
