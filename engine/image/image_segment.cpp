/*
 * Builds image segments, padding the data of any segment at a non-zero address, and copies, splits
 * and describes them; a split copies through the virtual clone, so the first part keeps the
 * segment's own kind.
 */
#include "engine/image/image_segment.h"

#include <fmt/printf.h>

#include "engine/common/bytes.h"

namespace tovask {

ImageSegment::ImageSegment(std::uint32_t addr_, Bytes data_, std::optional<std::size_t> file_offs_)
    : addr(addr_), data(std::move(data_)), file_offs(file_offs_) {
  // Example: 5 bytes at 0x40100000 become 8, the last three 0x00.
  if (addr != 0) pad_to_alignment(4);
}

std::unique_ptr<ImageSegment> ImageSegment::clone() const { return std::make_unique<ImageSegment>(*this); }

ImageSegment ImageSegment::copy_with_new_addr(std::uint32_t new_addr) const { return ImageSegment(new_addr, data, 0); }

std::unique_ptr<ImageSegment> ImageSegment::split_image(std::size_t n) {
  auto head = clone();
  const std::size_t taken = std::min(n, data.size());
  // taken is clipped to the data size, so asking for more than the segment holds moves all of it
  // into the head.
  head->data.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(taken));
  head->file_offs.reset();
  data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(taken));
  // The address advances by n as asked, not by taken.
  addr += static_cast<std::uint32_t>(n);
  file_offs.reset();
  return head;
}

void ImageSegment::pad_to_alignment(std::size_t alignment) { data = pad_to(data, alignment, 0x00); }

std::string ImageSegment::repr() const {
  std::string text = fmt::sprintf("len 0x%05x load 0x%08x", data.size(), addr);
  if (file_offs) text += fmt::sprintf(" file_offs 0x%08x", *file_offs);
  return text;
}

}  // namespace tovask
