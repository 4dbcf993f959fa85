#pragma once
// The contents the benchmark and the pipelined-write tests write: random bytes, firmware-like
// code and data, and an image that is mostly erased flash. Deterministic, so two runs write
// the same bytes.

#include <cstddef>
#include <optional>
#include <string_view>

#include "engine/common/bytes.h"

namespace tovask::testkit {

enum class ImageKind { random, firmware, erased };

std::string_view kind_name(ImageKind kind);
std::optional<ImageKind> parse_kind(std::string_view name);

// `size` bytes of the kind. Firmware-like content is cut from the family's own stub program
// (real Xtensa or RISC-V code and data), slices shuffled and a share of words changed, so that
// it deflates about as well as an application build does rather than to nothing. `family` is
// esp8266, esp32 or esp32c3; the bool form picks between the first two.
Bytes make_family_image(ImageKind kind, std::size_t size, std::string_view family);
Bytes make_image(ImageKind kind, std::size_t size, bool esp32);

// Deflated size over original size (zlib, default level), the figure a compressed write sees.
double deflate_ratio(ByteView data);

}  // namespace tovask::testkit
