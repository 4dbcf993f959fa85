#pragma once
// The engine's command line: parse an argument vector into the parsed-arguments record.

#include <string>
#include <vector>

#include "engine/cli/environment.h"
#include "engine/cli/exit_request.h"
#include "engine/cli/parsed_args.h"

namespace tovask {

// Parses the words after the program name against the global options and the twenty
// subcommands. Option defaults named by environment variables are looked up through `env`.
// Throws UsageError (status 2, error stream) for a bad command line and ExitRequest (status 0,
// output stream) for "-h"/"--help". Files of address and file pairs are open in the returned
// record; the record closes them when destroyed unless the run flow has done so already.
// With no subcommand the record's `operation` is unset; the caller prints command_line_help().
ParsedArgs parse_command_line(const std::vector<std::string>& args,
                              const Environment& env = process_environment());

// The full help of the top-level parser.
std::string command_line_help();

}  // namespace tovask
