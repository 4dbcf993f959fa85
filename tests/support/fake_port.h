#pragma once
// An in-memory serial port: scripted input (optionally produced by a responder that sees
// each written frame), recorded writes, line changes and time-outs.

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/loader/slip.h"
#include "engine/platform/serial_port.h"

namespace tovask::testing {

class FakePort : public SerialPort {
 public:
  struct LineChange {
    char line;  // 'D' or 'R'
    bool state;
  };

  // Called with every decoded request packet written by the host; returns the packets
  // (unframed) to queue as the board's answer.
  using Responder = std::function<std::vector<Bytes>(const Bytes& request)>;

  const std::string& name() const override { return name_; }
  void set_baudrate(std::uint32_t baud) override {
    if (refuse_baud && baud == *refuse_baud) throw SerialPortError("refused");
    baud_ = baud;
  }
  std::uint32_t baudrate() const override { return baud_; }
  Timeout read_timeout() const override { return read_timeout_; }
  void set_read_timeout(Timeout t) override {
    read_timeout_ = t;
    timeouts_set.push_back(t);
  }
  bool set_write_timeout(Timeout t) override {
    if (!supports_write_timeout) return false;
    write_timeout = t;
    return true;
  }
  std::size_t in_waiting() override { return chunks_.empty() ? 0 : chunks_.front().size(); }
  Bytes read(std::size_t n) override {
    ++reads;
    if (chunks_.empty()) {
      ++timeouts;
      // Whatever was due "later" arrives after this read has timed out.
      if (!late_.empty()) {
        chunks_.push_back(std::move(late_.front()));
        late_.pop_front();
      }
      return {};
    }
    Bytes& front = chunks_.front();
    const std::size_t take = std::min(n, front.size());
    Bytes out(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(take));
    front.erase(front.begin(), front.begin() + static_cast<std::ptrdiff_t>(take));
    if (front.empty()) chunks_.pop_front();
    return out;
  }
  // No time passes for this port: a deadline only ever cuts a wait it would time out anyway.
  Bytes read_some_within(std::size_t max, double) override { return read_some(max); }
  void write(ByteView data) override {
    written.insert(written.end(), data.begin(), data.end());
    for (auto& request : decoder_.feed(data)) {
      requests_.push_back(std::move(request));
      if (responder) {
        for (auto& p : responder(requests_.back())) feed_packet(p);
      }
    }
  }
  void reset_input_buffer() override {
    chunks_.clear();
    ++input_flushes;
  }
  void reset_output_buffer() override {}
  void set_dtr(bool s) override {
    dtr_ = s;
    lines.push_back({'D', s});
  }
  void set_rts(bool s) override {
    rts_ = s;
    lines.push_back({'R', s});
  }
  bool dtr() const override { return dtr_; }
  void close() override { open_ = false; }
  bool is_open() const override { return open_; }

  // Queues raw bytes as one chunk arriving on the line.
  void feed(ByteView bytes) { chunks_.emplace_back(bytes.begin(), bytes.end()); }
  void feed_packet(ByteView packet) { feed(slip_encode(packet)); }
  // A frame that arrives only after the next read has timed out.
  void feed_packet_late(ByteView packet) { late_.push_back(slip_encode(packet)); }

  // Response packet as a loader sends it.
  static Bytes response(std::uint8_t op, std::uint32_t value, ByteView data) {
    Bytes p{0x01, op};
    put_u16le(p, static_cast<std::uint16_t>(data.size()));
    put_u32le(p, value);
    append(p, data);
    return p;
  }

  // The requests the host wrote, decoded from their frames.
  const std::vector<Bytes>& requests() const { return requests_; }

  Responder responder;
  std::optional<std::uint32_t> refuse_baud;
  bool supports_write_timeout = true;
  Timeout write_timeout;
  Bytes written;
  std::vector<LineChange> lines;
  std::vector<Timeout> timeouts_set;
  int reads = 0;
  int timeouts = 0;
  int input_flushes = 0;

 private:
  std::string name_ = "fake";
  std::uint32_t baud_ = 9600;
  Timeout read_timeout_;
  std::deque<Bytes> chunks_;
  std::deque<Bytes> late_;
  bool dtr_ = false, rts_ = false, open_ = true;
  SlipDecoder decoder_;
  std::vector<Bytes> requests_;
};

}  // namespace tovask::testing
