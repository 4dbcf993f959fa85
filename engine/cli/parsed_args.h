#pragma once
// The parsed-arguments record of one run: the global options as typed members, plus the fields
// of the chosen subcommand only. Operations read subcommand fields by name and may change them
// (flash-size detection replaces "detect").

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cli/field_value.h"

namespace tovask {

// Asking for a field the record does not have, or as the wrong kind: a programming error.
class MissingFieldError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class ParsedArgs {
 public:
  // Global options (always present).
  std::string chip = "auto";
  std::optional<std::string> port;
  std::uint32_t baud = 115200;
  std::string before = "default_reset";
  std::string after = "hard_reset";
  bool no_stub = false;
  bool trace = false;
  std::optional<std::string> override_vddsdio;
  // The subcommand's name; unset when none was given.
  std::optional<std::string> operation;

  // Whether the chosen subcommand has this field (set or unset). Global options are members,
  // not fields, and are not reported here.
  bool has(std::string_view name) const;
  // Whether the field exists and holds a value (not unset).
  bool is_set(std::string_view name) const;

  // The field's value; throws MissingFieldError when the field is missing, unset, or of another kind.
  // T is one of bool, std::uint32_t, std::string, std::vector<std::string>,
  // std::vector<std::uint32_t>, std::vector<AddressFile>.
  template <typename T>
  const T& get(std::string_view name) const;
  template <typename T>
  T& get(std::string_view name);

  // Like get, but nullptr when the field is unset. Still throws when the field is missing.
  template <typename T>
  const T* find(std::string_view name) const;

  // Adds or replaces a field.
  void set(std::string_view name, FieldValue value);

  // Closes every file opened for the address and file pairs; safe to call more than once.
  void close_files();

  const FieldMap& fields() const { return fields_; }
  FieldMap& fields() { return fields_; }

 private:
  const FieldValue& field(std::string_view name) const;
  [[noreturn]] static void wrong_kind(std::string_view name);

  FieldMap fields_;
};

template <typename T>
const T* ParsedArgs::find(std::string_view name) const {
  const FieldValue& value = field(name);
  if (std::holds_alternative<std::monostate>(value)) return nullptr;
  const T* typed = std::get_if<T>(&value);
  if (typed == nullptr) wrong_kind(name);
  return typed;
}

template <typename T>
const T& ParsedArgs::get(std::string_view name) const {
  const T* typed = find<T>(name);
  if (typed == nullptr) throw MissingFieldError("parsed argument '" + std::string(name) + "' is unset");
  return *typed;
}

template <typename T>
T& ParsedArgs::get(std::string_view name) {
  return const_cast<T&>(static_cast<const ParsedArgs&>(*this).get<T>(name));
}

}  // namespace tovask
