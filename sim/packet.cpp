/*
 * Parses request frames and builds response frames for the loader protocol. Header fields are
 * little-endian, and data follows the eight-byte header.
 */
#include "sim/packet.h"

namespace tovask::sim {

std::optional<Request> parse_request(ByteView frame) {
  if (frame.size() < PACKET_HEADER_BYTES || frame[0] != 0x00) return std::nullopt;
  Request request;
  request.op = frame[1];
  request.declared_length = get_u16le(frame, 2);
  request.checksum = get_u32le(frame, 4);
  // The data is everything after the header, whatever the declared length says. A mismatch is left
  // for length_matches() to report.
  request.data.assign(frame.begin() + PACKET_HEADER_BYTES, frame.end());
  return request;
}

Bytes build_response(std::uint8_t op, std::uint32_t value, ByteView payload, ByteView status) {
  Bytes packet{0x01, op};
  put_u16le(packet, static_cast<std::uint16_t>(payload.size() + status.size()));
  put_u32le(packet, value);
  append(packet, payload);
  append(packet, status);
  return packet;
}

std::uint8_t block_checksum(ByteView data) {
  std::uint8_t state = 0xEF;
  for (std::uint8_t b : data) state ^= b;
  return state;
}

// For example, word 1 needs at least 8 data bytes; with only 6 it yields 0.
std::uint32_t data_word(const Request& request, std::size_t n) {
  if (request.data.size() < (n + 1) * 4) return 0;
  return get_u32le(request.data, n * 4);
}

}  // namespace tovask::sim
