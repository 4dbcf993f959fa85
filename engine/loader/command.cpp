// The link's command layer: one request, its response, the status check and register reads.
#include <algorithm>
#include <cmath>

#include <fmt/printf.h>

#include "engine/common/fatal_error.h"
#include "engine/loader/loader_link.h"
#include "engine/loader/stopped_error.h"
#include "protocol/loader_protocol.h"

namespace tovask {
namespace {

constexpr int kMaxSkippedPackets = 100;

// Puts the port's read time-out back when the exchange ends, whichever way it ends.
class ReadTimeoutScope {
 public:
  ReadTimeoutScope(SerialPort& port, double timeout) : port_(port), previous_(port.read_timeout()) {
    const double wanted = std::min(timeout, MAX_TIMEOUT);
    if (!previous_ || *previous_ != wanted) {
      port_.set_read_timeout(wanted);
      changed_ = true;
    }
  }
  ~ReadTimeoutScope() {
    if (!changed_) return;
    try {
      port_.set_read_timeout(previous_);
    } catch (...) {
      // A port that vanished mid-command reports that on its next use.
    }
  }
  ReadTimeoutScope(const ReadTimeoutScope&) = delete;
  ReadTimeoutScope& operator=(const ReadTimeoutScope&) = delete;

 private:
  SerialPort& port_;
  Timeout previous_;
  bool changed_ = false;
};

// The status bytes in hex, as every failure shows them; a failure code of our stub is also
// put in words, after the text a ROM's failure would have.
FatalError status_failure(const LoaderFacts& facts, const std::string& message, ByteView status) {
  FatalError error = FatalError::WithResult(message, status);
  if (!facts.stub_status_codes || status.size() < LOADER_STUB_STATUS_SIZE) return error;
  const char* reason = stub_status_text(status[1]);
  if (reason == nullptr) return error;
  return FatalError(fmt::sprintf("%s. The flasher stub reports: %s.", error.what(), reason));
}

}  // namespace

std::optional<CommandResponse> LoaderLink::command(std::optional<std::uint8_t> op, ByteView data,
                                                   std::uint32_t chk, bool wait_response, double timeout) {
  // Every block of every transfer is a command: checking here stops a job between blocks.
  throw_if_stop_requested();
  ReadTimeoutScope scope(*port_, timeout);
  if (op) {
    if (data.size() > LOADER_MAX_DATA_LENGTH) {
      throw FatalError(fmt::sprintf("Command 0x%02x data of %d bytes exceeds the packet limit", *op, data.size()));
    }
    trace_("command op=0x%02x data len=%s wait_response=%d timeout=%.3f data=%s", *op, std::to_string(data.size()),
           wait_response ? 1 : 0, timeout, HexFormatter(data));
    Bytes packet;
    packet.reserve(LOADER_PACKET_HEADER_SIZE + data.size());
    packet.push_back(LOADER_DIRECTION_REQUEST);
    packet.push_back(*op);
    put_u16le(packet, static_cast<std::uint16_t>(data.size()));
    put_u32le(packet, chk);
    append(packet, data);
    unless_stopped([&] { write(packet); });
  }
  if (!wait_response) return std::nullopt;

  // One deadline for the whole answer, however many frames and bytes it comes in.
  const WaitDeadline deadline(std::min(timeout, MAX_TIMEOUT));
  for (int i = 0; i < kMaxSkippedPackets; ++i) {
    Bytes p = unless_stopped([&] { return read(deadline); });
    if (p.size() < LOADER_PACKET_HEADER_SIZE) continue;
    if (p[0] != LOADER_DIRECTION_RESPONSE) continue;
    if (!op || p[1] == *op) {
      return CommandResponse{get_u32le(p, 4), Bytes(p.begin() + LOADER_PACKET_HEADER_SIZE, p.end())};
    }
  }
  throw FatalError("Response doesn't match request");
}

CommandResult LoaderLink::check_command(const LoaderFacts& facts, std::string_view op_description, std::uint8_t op,
                                        ByteView data, std::uint32_t chk, double timeout) {
  CommandResponse response = *command(op, data, chk, true, timeout);
  const std::size_t status_len = facts.status_bytes_length;
  if (response.data.size() < status_len) {
    throw FatalError(fmt::sprintf("Failed to %s. Only got %d byte status response.", op_description,
                                  response.data.size()));
  }
  ByteView status = ByteView(response.data).last(status_len);
  if (status[0] != 0) throw status_failure(facts, fmt::sprintf("Failed to %s", op_description), status);
  CommandResult result{response.value, {}};
  if (response.data.size() > status_len) {
    result.payload.assign(response.data.begin(), response.data.end() - static_cast<std::ptrdiff_t>(status_len));
  }
  return result;
}

std::uint32_t LoaderLink::read_reg(std::uint32_t addr) {
  CommandResponse response = *command(LOADER_OP_READ_REG, pack_u32le({addr}), 0, true, DEFAULT_TIMEOUT);
  // A response with no data at all carries no status either: treat it as a refusal.
  if (response.data.empty() || response.data[0] != 0) {
    throw FatalError::WithResult(fmt::sprintf("Failed to read register address %08x", addr), response.data);
  }
  return response.value;
}


CommandResult LoaderLink::write_reg(const LoaderFacts& facts, std::uint32_t addr, std::uint32_t value,
                                    std::uint32_t mask, std::uint32_t delay_us) {
  return check_command(facts, "write target memory", LOADER_OP_WRITE_REG, pack_u32le({addr, value, mask, delay_us}));
}

}  // namespace tovask
