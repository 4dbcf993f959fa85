/*
 * Computes MD5 digests through OpenSSL's one-shot EVP call, raw or as lowercase hex.
 */
#include "engine/common/md5.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "engine/common/hex.h"

namespace tovask {

Bytes md5_digest(ByteView data) {
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &len, EVP_md5(), nullptr) != 1) {
    throw std::runtime_error("MD5 computation failed");
  }
  // The buffer is sized for any EVP digest and then cut to the length the call reports.
  digest.resize(len);
  return digest;
}

std::string md5_hex(ByteView data) { return hexify(md5_digest(data), false); }

}  // namespace tovask
