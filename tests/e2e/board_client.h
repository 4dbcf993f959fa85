/*
 * Drives the board from the host end of its pseudo-terminal. The constructor opens the port raw at
 * the given rate, `send` wraps data in a request header and SLIP-frames it, and
 * `read_frame`/`read_response` pull decoded frames back under a deadline. Received bytes sit in
 * `_buffer` with the cursor `_pos`, shared by `read_frame` and `read_raw`, so unframed text that
 * arrives right after an answer is kept when a test switches to raw reading. `command` pairs one
 * `send` with one `read_response`, and `read_reg`, `write_reg` and `block` are built on it.
 */
#pragma once
// A minimal host for board tests: opens the board's pseudo-terminal raw and speaks SLIP
// request and response packets. Every read is bounded.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/common/bytes.h"
#include "engine/loader/slip.h"

namespace tovask::test {

// A decoded answer: `op` is header byte 1, `value` the little-endian word at header offset 4, and
// `data` everything after the header, status bytes included.
struct Response {
  std::uint8_t op = 0;
  std::uint32_t value = 0;
  Bytes data;  // payload and status bytes
};

class BoardClient {
 public:
  // Throws when the port cannot be opened; O_NOCTTY keeps the pseudo-terminal from becoming this
  // process's controlling terminal.
  explicit BoardClient(const std::string& port, speed_t speed = B115200) {
    _fd = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (_fd < 0) throw std::runtime_error("cannot open " + port);
    set_speed(speed);
  }
  // Copying is deleted so only one object ever closes a given descriptor.
  ~BoardClient() { close(); }
  BoardClient(const BoardClient&) = delete;
  BoardClient& operator=(const BoardClient&) = delete;

  // Sets `_fd` to -1 after closing, so the destructor's later call does nothing.
  void close() {
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
  }

  void set_speed(speed_t speed) {
    // Raw mode turns off echo, line editing and byte translation so SLIP bytes pass unchanged;
    // tests call this again after a rate change has been answered.
    termios tio{};
    ::tcgetattr(_fd, &tio);
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    ::tcsetattr(_fd, TCSANOW, &tio);
  }

  // A short write counts as failure; there is no retry.
  void write_raw(ByteView bytes) {
    if (::write(_fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("write to board failed");
  }

  void send_frame(ByteView packet) { write_raw(slip_encode(packet)); }

  // Header: direction byte, op, 16-bit data length and 32-bit checksum, both little-endian, then
  // the data; e.g. a one-word register read makes a 1+1+2+4+4 byte packet before SLIP.
  void send(std::uint8_t op, ByteView data, std::uint32_t checksum = 0) {
    Bytes packet{LOADER_DIRECTION_REQUEST, op};
    put_u16le(packet, static_cast<std::uint16_t>(data.size()));
    put_u32le(packet, checksum);
    append(packet, data);
    send_frame(packet);
  }

  // The next frame's contents, or nothing when none completes within the time.
  std::optional<Bytes> read_frame(double seconds = 5.0) {
    // One deadline for the whole call, so repeated polls share the time budget.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      while (_pos < _buffer.size()) {
        // One byte at a time, so bytes after a frame stay in the buffer for read_raw.
        auto packets = _decoder.feed(ByteView(_buffer).subspan(_pos++, 1));
        if (!packets.empty()) return std::move(packets.front());
      }
      // Reached only when every buffered byte went to the decoder without finishing a frame; the
      // bytes already fed stay with `_decoder`, so a frame split across reads still completes.
      _buffer.clear();
      _pos = 0;
      // Whole milliseconds left; under 1 ms rounds to 0 and ends the wait, e.g. 0.3 s gives poll
      // at most 300 ms on the first pass.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{_fd, POLLIN, 0};
      // A timeout or interrupted poll loops back, where the deadline check ends the wait.
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      std::uint8_t chunk[4096];
      ssize_t n = ::read(_fd, chunk, sizeof chunk);
      // A failed or empty read leaves the buffer empty, so the loop polls again until the
      // deadline.
      if (n > 0) _buffer.assign(chunk, chunk + n);
    }
  }

  std::optional<Response> read_response(double seconds = 5.0) {
    auto frame = read_frame(seconds);
    // Frames too short for a header, or carrying any direction but the response one, are treated
    // like silence.
    if (!frame || frame->size() < LOADER_PACKET_HEADER_SIZE || (*frame)[0] != LOADER_DIRECTION_RESPONSE) {
      return std::nullopt;
    }
    // Offset 4 is where `send` puts the checksum word, so a response carries its value in that
    // slot.
    return Response{(*frame)[1], get_u32le(*frame, 4), Bytes(frame->begin() + LOADER_PACKET_HEADER_SIZE, frame->end())};
  }

  std::optional<Response> command(std::uint8_t op, ByteView data, std::uint32_t checksum = 0, double seconds = 5.0) {
    send(op, data, checksum);
    return read_response(seconds);
  }

  // True when a request gets no answer within a short while.
  bool unanswered(std::uint8_t op, ByteView data) { return !command(op, data, 0, 0.3); }

  // One lead byte followed by LOADER_SYNC_FILL_SIZE copies of the fill byte.
  static Bytes sync_data() {
    Bytes d{LOADER_SYNC_LEAD};
    d.insert(d.end(), LOADER_SYNC_FILL_SIZE, LOADER_SYNC_FILL);
    return d;
  }

  // The register's contents come back in the response's value field, not its data.
  std::uint32_t read_reg(std::uint32_t addr) {
    auto r = command(LOADER_OP_READ_REG, pack_u32le({addr}));
    if (!r) throw std::runtime_error("no answer to a register read");
    return r->value;
  }

  void write_reg(std::uint32_t addr, std::uint32_t value) {
    // Payload: address, value, an all-ones word and a zero word; throws only on silence, so an
    // answer with a non-zero status still returns normally.
    if (!command(LOADER_OP_WRITE_REG, pack_u32le({addr, value, 0xFFFFFFFF, 0}))) throw std::runtime_error("no answer to a register write");
  }

  // Whatever arrives within `seconds`, unframed (up to `limit` bytes).
  Bytes read_raw(std::size_t limit, double seconds) {
    // Starts with whatever `read_frame` left after its last frame, so boot text sent right after
    // an answer is kept.
    Bytes out(_buffer.begin() + static_cast<std::ptrdiff_t>(_pos), _buffer.end());
    _buffer.clear();
    _pos = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // Ends at the deadline, once at least `limit` bytes are held (the last chunk can overshoot
    // it), or when a read fails or returns 0.
    while (out.size() < limit && std::chrono::steady_clock::now() < deadline) {
      pollfd p{_fd, POLLIN, 0};
      // Short 20 ms polls so the deadline is checked often.
      if (::poll(&p, 1, 20) <= 0) continue;
      std::uint8_t chunk[256];
      ssize_t n = ::read(_fd, chunk, sizeof chunk);
      if (n <= 0) break;
      out.insert(out.end(), chunk, chunk + n);
    }
    return out;
  }

  // A data block request: length, sequence, two zero words, the data; checksummed.
  std::optional<Response> block(std::uint8_t op, std::uint32_t seq, ByteView data) {
    Bytes payload = pack_u32le({static_cast<std::uint32_t>(data.size()), seq, 0, 0});
    append(payload, data);
    // The checksum covers only the data, not the 16-byte block header: the seed XORed with every
    // data byte, e.g. data {0x01, 0x02} gives seed ^ 0x03.
    std::uint8_t check = LOADER_CHECKSUM_SEED;
    for (auto b : data) check ^= b;
    return command(op, payload, check);
  }

 private:
  int _fd = -1;
  // The last chunk read; `_pos` is the next byte not yet given to `_decoder`.
  Bytes _buffer;
  std::size_t _pos = 0;
  SlipDecoder _decoder;
};

}  // namespace tovask::test
