/*
 * Provides the fixtures the command-line tests share. env_of turns a map into an Environment
 * lookup that answers nullopt for any name not in it, so a test controls every variable the parser
 * sees. describe flattens a ParsedArgs into name-to-text pairs by way of ShowValue, so tables of
 * expected strings can check a record. It always lists the global fields and adds only the
 * subcommand fields the record reports through field_names.
 */
#pragma once
// Shared helpers of the command-line tests: captured output, scratch files, a fake environment
// and a flat text picture of a parsed-arguments record.

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/cli/environment.h"
#include "engine/cli/parsed_args.h"
#include "engine/common/output_sink.h"
#include "support/capture_output.h"
#include "support/open_descriptors.h"
#include "support/temp_dir.h"

namespace tovask::testing {

using CapturedOutput = CaptureOutput;

inline Environment env_of(std::map<std::string, std::string> vars) {
  // The map is moved into the lambda, so the returned Environment owns its copy and outlives the
  // caller's map.
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

inline Environment no_env() { return env_of({}); }

// The text of one parsed value, as the tests' tables write it.
struct ShowValue {
  // monostate is the empty FieldValue and shows as "<unset>", the same text as an empty optional.
  std::string operator()(std::monostate) const { return "<unset>"; }
  std::string operator()(bool b) const { return b ? "true" : "false"; }
  std::string operator()(std::uint32_t n) const { return std::to_string(n); }
  std::string operator()(const std::string& s) const { return s; }
  // The first element gets no comma because out is still empty; an empty list shows as "[]".
  std::string operator()(const std::vector<std::string>& list) const {
    std::string out;
    for (const auto& s : list) out += (out.empty() ? "" : ",") + s;
    return "[" + out + "]";
  }
  std::string operator()(const std::vector<std::uint32_t>& list) const {
    std::string out;
    for (auto n : list) out += (out.empty() ? "" : ",") + std::to_string(n);
    return "[" + out + "]";
  }
  std::string operator()(const std::vector<AddressFile>& list) const {
    std::string out;
    for (const auto& pair : list) {
      // Only the file name is kept, not the directory, so "4096:a.bin" matches wherever the
      // scratch directory is.
      out += (out.empty() ? "" : ",") + std::to_string(pair.address) + ":" +
             std::filesystem::path(pair.file.path()).filename().string();
    }
    return "[" + out + "]";
  }
  // An optional shows its value through the other overloads, or "<unset>" when empty.
  template <typename T>
  std::string operator()(const std::optional<T>& value) const {
    return value ? (*this)(*value) : "<unset>";
  }
};

inline std::string show(const FieldValue& value) { return std::visit(ShowValue{}, value); }

// Every field of the record as text: the globals, and the subcommand fields the record has.
inline std::map<std::string, std::string> describe(const ParsedArgs& args) {
  const ShowValue show_value;
  // The globals are always listed, whatever subcommand was chosen.
  std::map<std::string, std::string> out{
      {"chip", args.chip},
      {"port", show_value(args.port)},
      {"baud", std::to_string(args.baud)},
      {"before", args.before},
      {"after", args.after},
      {"no_stub", show_value(args.no_stub)},
      {"trace", show_value(args.trace)},
      {"override_vddsdio", show_value(args.override_vddsdio)},
      {"operation", show_value(args.operation)},
  };
  // Every subcommand field is rendered here, held or not; only names returned by field_names are
  // copied out, and at() throws if the record names a field missing from this map.
  const std::map<std::string, std::string> fields{
      {"address", show_value(args.address)},
      {"size", show_value(args.size)},
      {"value", show_value(args.value)},
      {"mask", show_value(args.mask)},
      {"filename", show_value(args.filename)},
      {"addr_filename", show_value(args.addr_filename)},
      {"erase_all", show_value(args.erase_all)},
      {"no_progress", show_value(args.no_progress)},
      {"verify", show_value(args.verify)},
      {"compress", show_value(args.compress)},
      {"no_compress", show_value(args.no_compress)},
      {"skip_unchanged", show_value(args.skip_unchanged)},
      {"output", show_value(args.output)},
      {"segfile", show_value(args.segfile)},
      {"segaddr", show_value(args.segaddr)},
      {"entrypoint", show_value(args.entrypoint)},
      {"input", show_value(args.input)},
      {"version", show_value(args.version)},
      {"secure_pad", show_value(args.secure_pad)},
      {"elf_sha256_offset", show_value(args.elf_sha256_offset)},
      {"bytes", show_value(args.bytes)},
      {"non_volatile", show_value(args.non_volatile)},
      {"diff", show_value(args.diff)},
      {"flash_freq", show_value(args.flash_freq)},
      {"flash_mode", show_value(args.flash_mode)},
      {"flash_size", show_value(args.flash_size)},
      {"spi_connection", show_value(args.spi_connection)},
      {"monitor_baud", show_value(args.monitor_baud)},
      {"duration", show_value(args.duration)},
      {"no_input", show_value(args.no_input)},
  };
  for (const auto& name : args.field_names()) out[name] = fields.at(name);
  return out;
}

}  // namespace tovask::testing
