/*
 * Routes each parsed value, by its argument name, into the typed ParsedArgs member that holds it,
 * and keeps the sorted list of subcommand field names that `has` searches. A static table maps
 * each name to a Binding: a store function that checks the value's kind and moves it into the
 * member, plus a flag for global options. `assign` looks the name up, stores the value and, for
 * non-global names only, records the name once in alphabetical order. `binds` answers from the
 * same table, so a name is either known to both or to neither.
 */
#include "engine/cli/parsed_args.h"

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>

namespace tovask {
namespace {

using Store = std::function<void(ParsedArgs&, FieldValue&&)>;

// `store` writes one FieldValue into its member; `global` keeps the name out of field_names_, so
// `has` answers false for every global option.
struct Binding {
  Store store;
  bool global;
};

// Reached when the variant holds an alternative other than the member's type, meaning the parser's
// table and these members disagree.
[[noreturn]] void wrong_kind(std::string_view name) {
  throw std::logic_error("parsed argument '" + std::string(name) + "' holds another kind of value");
}

// A member that always holds a value: the parser always gives one (a default or a flag's false).
template <typename T>
Binding member(T ParsedArgs::*field, std::string_view name, bool global = false) {
  // `name` is a string_view captured by value; every call in the table passes a string literal, so
  // the view stays valid for the table's lifetime.
  return {[field, name](ParsedArgs& args, FieldValue&& value) {
            // get_if yields null for any other alternative, monostate included, so an unset value
            // for an always-set member throws instead of leaving the default in place.
            T* typed = std::get_if<T>(&value);
            if (typed == nullptr) wrong_kind(name);
            args.*field = std::move(*typed);
          },
          global};
}

// A member that may be unset.
template <typename T>
Binding member(std::optional<T> ParsedArgs::*field, std::string_view name, bool global = false) {
  return {[field, name](ParsedArgs& args, FieldValue&& value) {
            // An unset value clears the member, so a value from an earlier assign does not
            // survive.
            if (std::holds_alternative<std::monostate>(value)) {
              (args.*field).reset();
              return;
            }
            T* typed = std::get_if<T>(&value);
            if (typed == nullptr) wrong_kind(name);
            args.*field = std::move(*typed);
          },
          global};
}

// --port may be given more than once (and comes as one text from the environment).
Binding ports_member() {
  // A list (repeated --port) and a single text (from the environment) both end up in `ports`;
  // `port` then mirrors the last entry, e.g. ["/dev/ttyUSB0", "/dev/ttyUSB1"] gives port
  // "/dev/ttyUSB1".
  return {[](ParsedArgs& args, FieldValue&& value) {
            if (std::holds_alternative<std::monostate>(value)) {
              args.port.reset();
              args.ports.clear();
            } else if (auto* list = std::get_if<std::vector<std::string>>(&value)) {
              args.ports = std::move(*list);
            } else if (auto* one = std::get_if<std::string>(&value)) {
              args.ports = {std::move(*one)};
            } else {
              wrong_kind("port");
            }
            if (!args.ports.empty()) args.port = args.ports.back();
          },
          true};
}

// Built once, on the first call, as a function-local static. The transparent std::less<> lets
// `find` take a string_view without building a std::string. Keys must match the names the parser
// passes to `assign`; entries from "chip" through "operation" are the global ones.
const std::map<std::string_view, Binding, std::less<>>& bindings() {
  using A = ParsedArgs;
  static const std::map<std::string_view, Binding, std::less<>> table = {
      {"chip", member(&A::chip, "chip", true)},
      {"port", ports_member()},
      {"baud", member(&A::baud, "baud", true)},
      {"before", member(&A::before, "before", true)},
      {"after", member(&A::after, "after", true)},
      {"no_stub", member(&A::no_stub, "no_stub", true)},
      {"trace", member(&A::trace, "trace", true)},
      {"override_vddsdio", member(&A::override_vddsdio, "override_vddsdio", true)},
      {"report", member(&A::report, "report", true)},
      {"retries", member(&A::retries, "retries", true)},
      {"watch", member(&A::watch, "watch", true)},
      {"operation", member(&A::operation, "operation", true)},
      {"address", member(&A::address, "address")},
      {"size", member(&A::size, "size")},
      {"value", member(&A::value, "value")},
      {"mask", member(&A::mask, "mask")},
      {"filename", member(&A::filename, "filename")},
      {"addr_filename", member(&A::addr_filename, "addr_filename")},
      {"erase_all", member(&A::erase_all, "erase_all")},
      {"no_progress", member(&A::no_progress, "no_progress")},
      {"verify", member(&A::verify, "verify")},
      {"compress", member(&A::compress, "compress")},
      {"no_compress", member(&A::no_compress, "no_compress")},
      {"skip_unchanged", member(&A::skip_unchanged, "skip_unchanged")},
      {"output", member(&A::output, "output")},
      {"segfile", member(&A::segfile, "segfile")},
      {"segaddr", member(&A::segaddr, "segaddr")},
      {"entrypoint", member(&A::entrypoint, "entrypoint")},
      {"input", member(&A::input, "input")},
      {"version", member(&A::version, "version")},
      {"secure_pad", member(&A::secure_pad, "secure_pad")},
      {"elf_sha256_offset", member(&A::elf_sha256_offset, "elf_sha256_offset")},
      {"bytes", member(&A::bytes, "bytes")},
      {"non_volatile", member(&A::non_volatile, "non_volatile")},
      {"diff", member(&A::diff, "diff")},
      {"flash_freq", member(&A::flash_freq, "flash_freq")},
      {"flash_mode", member(&A::flash_mode, "flash_mode")},
      {"flash_size", member(&A::flash_size, "flash_size")},
      {"spi_connection", member(&A::spi_connection, "spi_connection")},
      {"monitor_baud", member(&A::monitor_baud, "monitor_baud")},
      {"duration", member(&A::duration, "duration")},
      {"no_input", member(&A::no_input, "no_input")},
  };
  return table;
}

}  // namespace

// Binary search is valid only because `assign` keeps field_names_ sorted and free of duplicates.
bool ParsedArgs::has(std::string_view name) const {
  return std::binary_search(field_names_.begin(), field_names_.end(), name);
}

bool ParsedArgs::binds(std::string_view name) { return bindings().find(name) != bindings().end(); }

void ParsedArgs::assign(std::string_view name, FieldValue field) {
  // An unknown name throws before anything is stored.
  const auto it = bindings().find(name);
  if (it == bindings().end()) throw std::logic_error("parsed arguments have no field '" + std::string(name) + "'");
  it->second.store(*this, std::move(field));
  if (it->second.global) return;
  // lower_bound gives the insertion point that keeps the order, e.g. ["address", "size"] plus
  // "filename" inserts at index 1; assigning the same name again finds it there and adds nothing.
  const auto at = std::lower_bound(field_names_.begin(), field_names_.end(), name);
  if (at == field_names_.end() || *at != name) field_names_.insert(at, std::string(name));
}

void ParsedArgs::close_files() {
  // Without address and file pairs there is nothing to close.
  if (!addr_filename) return;
  for (auto& pair : *addr_filename) pair.file.close();
}

}  // namespace tovask
