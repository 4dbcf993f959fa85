#pragma once
// The SHA-256 digest an image may carry after its checksum. It covers everything before it,
// the header included, so a header patched after the image was built needs it computed anew.

#include <cstddef>
#include <optional>

#include "engine/common/bytes.h"

namespace tovask {

// Where the digest sits, when the image's extended header (`extended_header` bytes after the
// common one, the last of them the digest flag) asks for one and the image holds it; nullopt
// for an image without one, or one too short or malformed to tell.
std::optional<std::size_t> appended_digest_offset(ByteView image, std::size_t extended_header);

// `patched` is `original` with header bytes changed. Where the original carried a digest that
// matched it, the patched image gets the digest of its own bytes; anything else is left as it
// is. True when the digest was rewritten.
bool refresh_appended_digest(ByteView original, Bytes& patched, std::size_t extended_header);

}  // namespace tovask
