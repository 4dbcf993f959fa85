#include "engine/cli/parsed_args.h"

namespace tovask {

bool ParsedArgs::has(std::string_view name) const { return fields_.find(name) != fields_.end(); }

bool ParsedArgs::is_set(std::string_view name) const {
  const auto it = fields_.find(name);
  return it != fields_.end() && !std::holds_alternative<std::monostate>(it->second);
}

const FieldValue& ParsedArgs::field(std::string_view name) const {
  const auto it = fields_.find(name);
  if (it == fields_.end()) {
    throw MissingFieldError("parsed arguments have no field '" + std::string(name) + "'" +
                            (operation ? " for " + *operation : std::string()));
  }
  return it->second;
}

void ParsedArgs::wrong_kind(std::string_view name) {
  throw MissingFieldError("parsed argument '" + std::string(name) + "' holds another kind of value");
}

void ParsedArgs::set(std::string_view name, FieldValue value) {
  fields_.insert_or_assign(std::string(name), std::move(value));
}

void ParsedArgs::close_files() {
  for (auto& [name, value] : fields_) {
    if (auto* pairs = std::get_if<std::vector<AddressFile>>(&value)) {
      for (auto& pair : *pairs) pair.file.close();
    }
  }
}

}  // namespace tovask
