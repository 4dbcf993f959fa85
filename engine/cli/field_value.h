#pragma once
// The values a parsed argument can hold. A field is "unset" (std::monostate) when an option
// without a default was not given.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "engine/cli/open_file.h"

namespace tovask {

// One address and file pair of write_flash and verify_flash; the file is already open.
struct AddressFile {
  std::uint32_t address = 0;
  OpenFile file;
};

using FieldValue = std::variant<std::monostate, bool, std::uint32_t, std::string, std::vector<std::string>,
                                std::vector<std::uint32_t>, std::vector<AddressFile>>;

// Field name to value; names are the arguments' names with hyphens turned into underscores.
using FieldMap = std::map<std::string, FieldValue, std::less<>>;

}  // namespace tovask
