#include "engine/image/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace tovask {

std::array<std::uint8_t, 32> sha256_digest(ByteView data) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &len, EVP_sha256(), nullptr) != 1 || len != digest.size()) {
    throw std::runtime_error("SHA-256 computation failed");
  }
  return digest;
}

std::string hex_lower(ByteView data) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text;
  text.reserve(data.size() * 2);
  for (std::uint8_t b : data) {
    text.push_back(DIGITS[b >> 4]);
    text.push_back(DIGITS[b & 0xF]);
  }
  return text;
}

}  // namespace tovask
