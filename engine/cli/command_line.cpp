/*
 * Parses with one parser, built on first use and shared through a function-local static, then
 * copies each parsed field by name into ParsedArgs.
 */
#include "engine/cli/command_line.h"

#include "engine/cli/option_tables.h"

namespace tovask {
namespace {

const ArgumentParser& command_line_parser() {
  static const std::unique_ptr<ArgumentParser> parser = build_command_line_parser();
  return *parser;
}

}  // namespace

ParsedArgs parse_command_line(const std::vector<std::string>& args, const Environment& env) {
  FieldMap fields = command_line_parser().parse(args, env);
  ParsedArgs parsed;
  for (auto& [name, value] : fields) parsed.assign(name, std::move(value));
  return parsed;
}

std::string command_line_help() { return command_line_parser().format_help(); }

}  // namespace tovask
