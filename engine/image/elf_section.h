#pragma once
// A loadable section of an ELF file: a segment that knows its section name.

#include <string>

#include "engine/image/image_segment.h"

namespace tovask {

class ELFSection : public ImageSegment {
 public:
  ELFSection(std::string name_, std::uint32_t addr_, Bytes data_)
      : ImageSegment(addr_, std::move(data_)), name(std::move(name_)) {}

  std::string name;

  std::unique_ptr<ImageSegment> clone() const override { return std::make_unique<ELFSection>(*this); }
  // The name, a space and the segment's printed form.
  std::string repr() const override { return name + " " + ImageSegment::repr(); }
};

}  // namespace tovask
