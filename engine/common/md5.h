#pragma once
// MD5 digests, as the loader protocol uses them to confirm flash contents.

#include <string>

#include "engine/common/bytes.h"

namespace tovask {

Bytes md5_digest(ByteView data);
// 32 lowercase hexadecimal characters.
std::string md5_hex(ByteView data);

}  // namespace tovask
