#pragma once
// The command line's tables: the global options and the twenty subcommands, in the order in
// which they are registered (the order of the help listing).

#include <memory>
#include <string>
#include <vector>

#include "engine/cli/arg_parser.h"

namespace tovask {

inline constexpr const char* PROGRAM_NAME = "tovask";

struct SubcommandSpec {
  std::string name;
  std::string help;
  bool takes_connection;  // runs inside the device run flow
  std::vector<ArgumentSpec> arguments;
};

// The accepted settings of --override-vddsdio.
const std::vector<std::string>& override_vddsdio_choices();

const std::vector<ArgumentSpec>& global_options();
const std::vector<SubcommandSpec>& subcommands();

// The whole parser: global options, subcommand selector and every subcommand.
std::unique_ptr<ArgumentParser> build_command_line_parser();

}  // namespace tovask
