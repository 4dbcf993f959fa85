/*
 * Computes a SHA-256 digest in one OpenSSL call.
 */
#include "engine/image/sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace tovask {

std::array<std::uint8_t, 32> sha256_digest(ByteView data) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int len = 0;
  // Throws unless the call succeeds and writes exactly 32 bytes.
  if (EVP_Digest(data.data(), data.size(), digest.data(), &len, EVP_sha256(), nullptr) != 1 || len != digest.size()) {
    throw std::runtime_error("SHA-256 computation failed");
  }
  return digest;
}

}  // namespace tovask
