#include "engine/common/md5.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace tovask {

Bytes md5_digest(ByteView data) {
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &len, EVP_md5(), nullptr) != 1) {
    throw std::runtime_error("MD5 computation failed");
  }
  digest.resize(len);
  return digest;
}

std::string md5_hex(ByteView data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (auto b : md5_digest(data)) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

}  // namespace tovask
