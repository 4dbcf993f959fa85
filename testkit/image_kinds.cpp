/*
 * Builds repeatable test images of three kinds: random bytes, firmware-like bytes made from slices
 * of a chip family's stub program, and mostly erased flash. make_family_image seeds one generator
 * from the size and the family, and starts from a buffer filled with 0xFF. It then hands that
 * buffer to the fill for the chosen kind. deflate_ratio reports how well a result compresses.
 */
#include "testkit/image_kinds.h"

#include <zlib.h>

#include <algorithm>
#include <random>
#include <stdexcept>

#include "engine/stubs/stub_images.h"

namespace tovask::testkit {

std::string_view kind_name(ImageKind kind) {
  switch (kind) {
    case ImageKind::random:
      return "random";
    case ImageKind::firmware:
      return "firmware";
    case ImageKind::erased:
      // The erased kind is named mostly-ff, and parse_kind accepts only that name.
      return "mostly-ff";
  }
  return "?";
}

std::optional<ImageKind> parse_kind(std::string_view name) {
  for (ImageKind kind : {ImageKind::random, ImageKind::firmware, ImageKind::erased})
    if (name == kind_name(kind)) return kind;
  return std::nullopt;
}

namespace {

Bytes stub_bytes(const StubRecord& record) {
  Bytes code;
  if (record.text) code.insert(code.end(), record.text->begin(), record.text->end());
  if (record.data) code.insert(code.end(), record.data->begin(), record.data->end());
  // The 1024-byte floor keeps fill_firmware's offsets valid: 1024 bytes give word offsets 0 to
  // 191, so the farthest slice ends at 764 + 256 = 1020.
  if (code.size() < 1024) throw std::runtime_error("the stub program is too small to build firmware-like data from");
  return code;
}

void fill_firmware(Bytes& out, std::size_t from, std::size_t to, const StubRecord& record, std::mt19937_64& rng) {
  const Bytes code = stub_bytes(record);
  std::uniform_int_distribution<std::size_t> offset(0, code.size() / 4 - 65);
  std::uniform_int_distribution<std::size_t> words(4, 64);
  std::uniform_int_distribution<int> percent(0, 99);
  std::size_t at = from;
  while (at < to) {
    // A slice of real code, word-aligned as a linker lays out functions.
    std::size_t start = offset(rng) * 4;
    // The last slice is cut to what is left, and a trailing partial word is never altered.
    std::size_t length = std::min(words(rng) * 4, to - at);
    std::copy_n(code.begin() + static_cast<std::ptrdiff_t>(start), length, out.begin() + static_cast<std::ptrdiff_t>(at));
    // Addresses, constants and call offsets differ from function to function.
    for (std::size_t w = at; w + 4 <= at + length; w += 4)
      if (percent(rng) < 22) {
        std::uint64_t value = rng();
        // About 22 percent of whole words have their three low bytes replaced; the fourth byte
        // stays as copied.
        for (std::size_t b = 0; b < 3; ++b) out[w + b] = static_cast<std::uint8_t>(value >> (8 * b));
      }
    at += length;
  }
}

// Each family's stub, and a seed of its own.
struct FamilyCode {
  const StubRecord& record;
  // Added to the seed so that images of the same size differ between families.
  unsigned seed;
};

FamilyCode family_code(std::string_view family) {
  if (family == "esp8266") return {esp8266_stub_record(), 0};
  if (family == "esp32") return {esp32_stub_record(), 1};
  if (family == "esp32c3") return {esp32c3_stub_record(), 2};
  throw std::runtime_error("no stub program for chip family '" + std::string(family) + "'");
}

}  // namespace

Bytes make_image(ImageKind kind, std::size_t size, bool esp32) {
  return make_family_image(kind, size, esp32 ? "esp32" : "esp8266");
}

Bytes make_family_image(ImageKind kind, std::size_t size, std::string_view family) {
  const FamilyCode code = family_code(family);
  // The kind is not part of the seed, so each kind at a given size starts from the same sequence.
  std::mt19937_64 rng(0x7a5c0de5u + size + code.seed);
  Bytes out(size, 0xFF);
  switch (kind) {
    case ImageKind::random:
      for (std::size_t i = 0; i < size; i += 8) {
        std::uint64_t value = rng();
        for (std::size_t b = 0; b < 8 && i + b < size; ++b) out[i + b] = static_cast<std::uint8_t>(value >> (8 * b));
      }
      break;
    case ImageKind::firmware:
      fill_firmware(out, 0, size, code.record, rng);
      break;
    case ImageKind::erased:
      // A small application at the start of a partition that is otherwise erased.
      fill_firmware(out, 0, std::min<std::size_t>(size, 64 * 1024), code.record, rng);
      break;
  }
  return out;
}

double deflate_ratio(ByteView data) {
  if (data.empty()) return 1.0;
  uLongf bound = compressBound(static_cast<uLong>(data.size()));
  Bytes packed(bound);
  // compress2 overwrites bound with the packed size, so 1000 bytes packing to 250 give 0.25; a
  // failure gives 1.0.
  if (compress2(packed.data(), &bound, data.data(), static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
    return 1.0;
  return static_cast<double>(bound) / static_cast<double>(data.size());
}

}  // namespace tovask::testkit
