#pragma once
// A port server on 127.0.0.1 in a thread of the test: an RFC 2217 server whose answers the
// test chooses (accept, refuse or ignore the COM-PORT-OPTION; confirm, alter or ignore each
// change), or a raw byte server. It records the data and COM-PORT commands it received and
// sends what the test gives it. One client at a time. A hostile server: it floods the client
// with a pattern as fast as the client takes it, or trickles it one byte at a time.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/common/bytes.h"
#include "engine/platform/telnet_codec.h"

namespace tovask::test {

// How the server answers.
struct FakePortBehaviour {
  bool telnet = true;  // false: a raw byte server
  enum class ComPort { accept, refuse, silent } com_port = ComPort::accept;
  bool answer_baud = true;
  std::optional<std::uint32_t> baud_answer;  // answer this rate instead of the one asked for
  bool answer_control = true;
  bool answer_purge = true;
  Bytes before_purge_answer;  // data sent between receiving an input purge and answering it
};

class FakePortServer : private telnet::TelnetReceiver {
 public:
  using Behaviour = FakePortBehaviour;
  struct Command {
    std::uint8_t code;
    Bytes value;
  };

  // From now on the server takes nothing more from the connection, as a hung one would.
  void stop_reading() {
    std::lock_guard lock(_mutex);
    _reading = false;  // a read under way finishes: a few KiB more are taken at most
  }

  explicit FakePortServer(Behaviour behaviour = {}) : _behaviour(std::move(behaviour)) {
    _listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    _stop = ::eventfd(0, EFD_CLOEXEC);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (_listen < 0 || _stop < 0 || ::bind(_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(_listen, 4) != 0 || ::getsockname(_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("fake port server: cannot listen on 127.0.0.1");
    }
    _port = ntohs(addr.sin_port);
    _thread = std::thread([this] { _run(); });
  }
  ~FakePortServer() {
    stop_sending();
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t put = ::write(_stop, &one, sizeof one);
    _thread.join();
    for (int fd : {_client, _listen, _stop})
      if (fd >= 0) ::close(fd);
  }

  // From a thread of its own, once a client is there: sends `pattern` (raw, as it stands)
  // over and over until stop_sending(), the client goes, or `total` bytes went (0: no end).
  // With `interval` zero as fast as the client takes it, else one byte every `interval`.
  void flood(Bytes pattern, std::size_t total = 0) { _start_sending(std::move(pattern), total, {}); }
  void trickle(Bytes pattern, std::chrono::milliseconds interval, std::size_t total = 0) {
    _start_sending(std::move(pattern), total, interval);
  }
  void stop_sending() {
    if (!_sender.joinable()) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t put = ::write(_sender_stop, &one, sizeof one);
    _sender.join();
    ::close(_sender_stop);
    _sender_stop = -1;
  }
  // Bytes the flood or trickle has sent so far.
  std::size_t sent() const { return _sent.load(); }
  FakePortServer(const FakePortServer&) = delete;
  FakePortServer& operator=(const FakePortServer&) = delete;

  int port() const { return _port; }
  std::string locator(const std::string& query = "") const {
    return std::string(_behaviour.telnet ? "rfc2217" : "socket") + "://127.0.0.1:" + std::to_string(_port) + query;
  }

  // Data for the client, coded as the server's kind sends it.
  void send_data(ByteView data) { send_raw(_behaviour.telnet ? telnet::escape_data(data) : Bytes(data.begin(), data.end())); }
  void send_raw(ByteView raw) {
    std::unique_lock lock(_mutex);
    _changed.wait_for(lock, std::chrono::seconds(5), [&] { return _client >= 0; });
    if (_client >= 0) _send_locked(raw);
  }
  // Closes the client's connection, as a server that goes away does.
  void drop() {
    std::unique_lock lock(_mutex);
    _changed.wait_for(lock, std::chrono::seconds(5), [&] { return _client >= 0; });
    if (_client >= 0) ::shutdown(_client, SHUT_RDWR);
  }

  // Waits (up to 5 s) until `n` data bytes have arrived; returns all data received so far.
  Bytes data(std::size_t n = 0) {
    std::unique_lock lock(_mutex);
    _changed.wait_for(lock, std::chrono::seconds(5), [&] { return _data.size() >= n; });
    return _data;
  }
  // Waits (up to 5 s) until `n` COM-PORT commands have arrived.
  std::vector<Command> commands(std::size_t n = 0) {
    std::unique_lock lock(_mutex);
    _changed.wait_for(lock, std::chrono::seconds(5), [&] { return _commands.size() >= n; });
    return _commands;
  }
  std::vector<std::pair<std::uint8_t, std::uint8_t>> options() {
    std::lock_guard lock(_mutex);
    return _options;
  }

 private:
  void _run() {
    std::uint8_t buf[4096];
    for (;;) {
      int client;
      bool reading;
      {
        std::lock_guard lock(_mutex);
        client = _client;
        reading = _reading;
      }
      // A server that stopped reading waits only for the end of the test.
      pollfd p[2] = {{!reading ? -1 : client >= 0 ? client : _listen, POLLIN, 0}, {_stop, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) continue;
      if (p[1].revents) return;
      if (client < 0) {
        const int accepted = ::accept4(_listen, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard lock(_mutex);
        _client = accepted;
        _decoder = telnet::TelnetDecoder();
        _changed.notify_all();
        continue;
      }
      const ssize_t got = ::recv(client, buf, sizeof buf, 0);
      std::lock_guard lock(_mutex);
      if (got <= 0) {
        ::close(_client);
        _client = -1;
        _changed.notify_all();
        continue;
      }
      const ByteView chunk(buf, static_cast<std::size_t>(got));
      if (_behaviour.telnet) {
        _decoder.feed(chunk, *this);
      } else {
        append(_data, chunk);
      }
      _changed.notify_all();
    }
  }

  void _send_locked(ByteView raw) {
    std::size_t done = 0;
    while (done < raw.size()) {
      const ssize_t put = ::send(_client, raw.data() + done, raw.size() - done, MSG_NOSIGNAL);
      if (put <= 0) return;
      done += static_cast<std::size_t>(put);
    }
  }

  void _start_sending(Bytes pattern, std::size_t total, std::chrono::milliseconds interval) {
    stop_sending();
    _sender_stop = ::eventfd(0, EFD_CLOEXEC);
    _sent = 0;
    _sender = std::thread([this, pattern = std::move(pattern), total, interval] {
      int client = -1;
      {
        std::unique_lock lock(_mutex);
        _changed.wait_for(lock, std::chrono::seconds(5), [&] { return _client >= 0; });
        client = _client;
      }
      if (client < 0 || pattern.empty()) return;
      // A flood sends in large pieces; a trickle one byte at a time.
      Bytes piece;
      const std::size_t piece_size = interval.count() > 0 ? 1 : 64 * 1024;
      while (piece.size() < piece_size + pattern.size()) append(piece, pattern);
      std::size_t at = 0;  // where in the pattern the next piece starts
      for (;;) {
        std::size_t want = piece_size;
        if (total > 0) {
          if (_sent >= total) return;
          want = std::min(want, total - _sent);
        }
        pollfd p[2] = {{client, POLLOUT, 0}, {_sender_stop, POLLIN, 0}};
        const int wait_ms = interval.count() > 0 ? static_cast<int>(interval.count()) : -1;
        if (interval.count() > 0) {
          // The pause between two bytes; the stop request ends it.
          pollfd stop{_sender_stop, POLLIN, 0};
          if (::poll(&stop, 1, wait_ms) != 0) return;
        }
        if (::poll(p, 2, -1) < 0) continue;
        if (p[1].revents) return;
        ssize_t put;
        {
          // Under the lock, so no answer of the server thread is cut in two by a piece.
          std::lock_guard lock(_mutex);
          if (_client != client) return;
          put = ::send(client, piece.data() + at, want, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (put <= 0) return;
        _sent += static_cast<std::size_t>(put);
        at = (at + static_cast<std::size_t>(put)) % pattern.size();
      }
    });
  }

  // Called with the mutex held, from the server thread.
  void on_data(ByteView data) override { append(_data, data); }
  void on_option(std::uint8_t command, std::uint8_t option) override {
    using namespace telnet;
    _options.emplace_back(command, option);
    if (option == OPTION_COM_PORT && command == WILL) {
      if (_behaviour.com_port == Behaviour::ComPort::accept) _send_locked(option_command(DO, option));
      if (_behaviour.com_port == Behaviour::ComPort::refuse) _send_locked(option_command(DONT, option));
    } else if (command == WILL && !_agreed_do[option]) {
      _agreed_do[option] = true;
      _send_locked(option_command(DO, option));
    } else if (command == DO && !_agreed_will[option]) {
      _agreed_will[option] = true;
      _send_locked(option_command(WILL, option));
    }
  }
  void on_subnegotiation(std::uint8_t option, ByteView payload) override {
    if (option != telnet::OPTION_COM_PORT || payload.empty()) return;
    const Command command{payload[0], Bytes(payload.begin() + 1, payload.end())};
    _commands.push_back(command);
    Bytes answer = command.value;
    switch (command.code) {
      case 1:
        if (!_behaviour.answer_baud) return;
        if (_behaviour.baud_answer) {
          const std::uint32_t v = *_behaviour.baud_answer;
          answer = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                    static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
        }
        break;
      case 5:
        if (!_behaviour.answer_control && command.value.size() == 1 && command.value[0] >= 7) return;
        break;
      case 12:
        if (!_behaviour.answer_purge) return;
        if (!command.value.empty() && command.value[0] == 1) _send_locked(telnet::escape_data(_behaviour.before_purge_answer));
        break;
      default:
        break;
    }
    Bytes payload_out{static_cast<std::uint8_t>(command.code + 100)};
    append(payload_out, answer);
    _send_locked(telnet::subnegotiation(telnet::OPTION_COM_PORT, payload_out));
  }

  Behaviour _behaviour;
  std::thread _sender;
  int _sender_stop = -1;
  std::atomic<std::size_t> _sent{0};
  bool _reading = true;
  int _listen = -1;
  int _stop = -1;
  int _client = -1;
  int _port = 0;
  std::thread _thread;
  std::mutex _mutex;
  std::condition_variable _changed;
  telnet::TelnetDecoder _decoder;
  Bytes _data;
  std::vector<Command> _commands;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> _options;
  bool _agreed_do[256] = {};
  bool _agreed_will[256] = {};
};

}  // namespace tovask::test
