#pragma once
// Request and response packets of the loader protocol, as the chip reads and writes them.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "engine/common/bytes.h"

namespace tovask::sim {

inline constexpr std::size_t PACKET_HEADER_BYTES = 8;

struct Request {
  std::uint8_t op = 0;
  std::uint16_t declared_length = 0;  // the header's length field, not checked here
  std::uint32_t checksum = 0;
  Bytes data;

  bool length_matches() const { return declared_length == data.size(); }
};

// A frame that is not a request (shorter than a header, or a direction byte other than 0)
// gives nothing: the chip ignores such frames.
std::optional<Request> parse_request(ByteView frame);

// Direction 0x01, the opcode, the data length, the value, then payload and status bytes.
Bytes build_response(std::uint8_t op, std::uint32_t value, ByteView payload, ByteView status);

// XOR of the bytes into 0xEF, the check value of every data block.
std::uint8_t block_checksum(ByteView data);

// The n-th 32-bit little-endian word of a request's data, or 0 when the data is shorter.
std::uint32_t data_word(const Request& request, std::size_t n);

}  // namespace tovask::sim
