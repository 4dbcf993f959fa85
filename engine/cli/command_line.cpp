#include "engine/cli/command_line.h"

#include "engine/cli/option_tables.h"

namespace tovask {
namespace {

const ArgumentParser& command_line_parser() {
  static const std::unique_ptr<ArgumentParser> parser = build_command_line_parser();
  return *parser;
}

// Moves a global option out of the field map into its typed member.
template <typename T>
T take(FieldMap& fields, const std::string& name) {
  auto node = fields.extract(name);
  return std::get<T>(std::move(node.mapped()));
}

std::optional<std::string> take_optional_text(FieldMap& fields, const std::string& name) {
  auto node = fields.extract(name);
  if (auto* text = std::get_if<std::string>(&node.mapped())) return std::move(*text);
  return std::nullopt;
}

}  // namespace

ParsedArgs parse_command_line(const std::vector<std::string>& args, const Environment& env) {
  FieldMap fields = command_line_parser().parse(args, env);
  ParsedArgs parsed;
  parsed.chip = take<std::string>(fields, "chip");
  parsed.port = take_optional_text(fields, "port");
  parsed.baud = take<std::uint32_t>(fields, "baud");
  parsed.before = take<std::string>(fields, "before");
  parsed.after = take<std::string>(fields, "after");
  parsed.no_stub = take<bool>(fields, "no_stub");
  parsed.trace = take<bool>(fields, "trace");
  parsed.override_vddsdio = take_optional_text(fields, "override_vddsdio");
  parsed.operation = take_optional_text(fields, "operation");
  parsed.fields() = std::move(fields);
  return parsed;
}

std::string command_line_help() { return command_line_parser().format_help(); }

}  // namespace tovask
