// The command layer: one request, its response, the status check and register access.
#include <algorithm>
#include <cmath>

#include <fmt/printf.h>

#include "engine/loader/errors.h"
#include "engine/loader/esp_loader.h"
#include "engine/loader/stopped_error.h"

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
FatalError status_failure(const ESPLoader& loader, const std::string& message, ByteView status) {
  FatalError error = FatalError::WithResult(message, status);
  if (!loader.IS_STUB() || status.size() < LOADER_STUB_STATUS_SIZE) return error;
  const char* reason = stub_status_text(status[1]);
  if (reason == nullptr) return error;
  return FatalError(fmt::sprintf("%s. The flasher stub reports: %s.", error.what(), reason));
}

}  // namespace

std::uint8_t ESPLoader::checksum(ByteView data, std::uint8_t state) {
  for (auto b : data) state ^= b;
  return state;
}

std::optional<CommandResponse> ESPLoader::command(std::optional<std::uint8_t> op, ByteView data,
                                                  std::uint32_t chk, bool wait_response, double timeout) {
  // Every block of every transfer is a command: checking here stops a job between blocks.
  throw_if_stop_requested();
  ReadTimeoutScope scope(*_port, timeout);
  if (op) {
    if (data.size() > LOADER_MAX_DATA_LENGTH) {
      throw FatalError(fmt::sprintf("Command 0x%02x data of %d bytes exceeds the packet limit", *op, data.size()));
    }
    trace("command op=0x%02x data len=%s wait_response=%d timeout=%.3f data=%s", *op, std::to_string(data.size()),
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

CommandResult ESPLoader::check_command(std::string_view op_description, std::uint8_t op, ByteView data,
                                       std::uint32_t chk, double timeout) {
  CommandResponse response = *command(op, data, chk, true, timeout);
  const std::size_t status_len = STATUS_BYTES_LENGTH();
  if (response.data.size() < status_len) {
    throw FatalError(fmt::sprintf("Failed to %s. Only got %d byte status response.", op_description,
                                  response.data.size()));
  }
  ByteView status = ByteView(response.data).last(status_len);
  if (status[0] != 0) throw status_failure(*this, fmt::sprintf("Failed to %s", op_description), status);
  CommandResult result{response.value, {}};
  if (response.data.size() > status_len) {
    result.payload.assign(response.data.begin(), response.data.end() - static_cast<std::ptrdiff_t>(status_len));
  }
  return result;
}

std::uint32_t ESPLoader::read_reg(std::uint32_t addr) {
  CommandResponse response = *command(ESP_READ_REG, pack_u32le({addr}));
  // A response with no data at all carries no status either: treat it as a refusal.
  if (response.data.empty() || response.data[0] != 0) {
    throw FatalError::WithResult(fmt::sprintf("Failed to read register address %08x", addr), response.data);
  }
  return response.value;
}

CommandResult ESPLoader::write_reg(std::uint32_t addr, std::uint32_t value, std::uint32_t mask,
                                   std::uint32_t delay_us) {
  return check_command("write target memory", ESP_WRITE_REG, pack_u32le({addr, value, mask, delay_us}));
}

Bytes data_block_payload(ByteView data, std::uint32_t seq) {
  Bytes payload = pack_u32le({static_cast<std::uint32_t>(data.size()), seq, 0, 0});
  append(payload, data);
  return payload;
}

std::uint32_t div_roundup(std::uint32_t a, std::uint32_t b) {
  return static_cast<std::uint32_t>((std::uint64_t{a} + b - 1) / b);
}

double timeout_per_mb(double seconds_per_mb, double size_bytes) {
  const double result = seconds_per_mb * size_bytes / 1e6;
  return result < DEFAULT_TIMEOUT ? DEFAULT_TIMEOUT : result;
}

Bytes pad_to(ByteView data, std::size_t alignment, std::uint8_t pad_character) {
  Bytes out(data.begin(), data.end());
  const std::size_t r = data.size() % alignment;
  if (r != 0) out.insert(out.end(), alignment - r, pad_character);
  return out;
}

}  // namespace tovask
