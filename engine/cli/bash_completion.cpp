/*
 * Builds a bash completion script from the global option table and each subcommand's argument
 * table. The script finds the subcommand among the words before the cursor. It then completes a
 * value when the previous word is an option that takes one, option names when the current word
 * starts with '-', and otherwise subcommand names or file names.
 */
#include "engine/cli/bash_completion.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/cli/arg_actions.h"
#include "engine/cli/option_tables.h"

namespace tovask {
namespace {

bool takes_value(const ArgumentSpec& spec) {
  // Positionals, store_true flags and help take no value word, so they get no value arm.
  return !spec.flags.empty() && spec.action != ArgAction::store_true && spec.action != ArgAction::help;
}

// The words an option's value may be; empty when any word goes.
std::vector<std::string> values_of(const ArgumentSpec& spec) {
  if (!spec.choices.empty()) return spec.choices;
  // Without declared choices, flash_size completes to "detect" plus the known sizes, and
  // spi_connection to "SPI" or "HSPI".
  if (spec.dest == "flash_size") {
    std::vector<std::string> sizes{"detect"};
    for (const auto size : known_flash_sizes()) sizes.emplace_back(size);
    return sizes;
  }
  if (spec.dest == "spi_connection") return {"SPI", "HSPI"};
  return {};
}

std::string joined(const std::vector<std::string>& words) { return fmt::format("{}", fmt::join(words, " ")); }

// A `case "$prev"` arm per option with a value: its choices, serial ports, or files.
std::string value_arms(const std::vector<ArgumentSpec>& specs, bool ports_for_port) {
  std::string arms;
  for (const ArgumentSpec& spec : specs) {
    if (!takes_value(spec)) continue;
    std::string action;
    // Serial ports are offered only in the global table, for the option whose dest is "port".
    if (ports_for_port && spec.dest == "port") {
      action = "_tovask_ports";
    } else if (const auto values = values_of(spec); !values.empty()) {
      action = fmt::format("COMPREPLY=($(compgen -W \"{}\" -- \"$cur\"))", joined(values));
    } else if (spec.type == ValueType::text && spec.dest != "duration") {
      action = "COMPREPLY=($(compgen -f -- \"$cur\"))";
    } else {
      action = "COMPREPLY=()";
    }
    // Each arm matches any of the option's flags and returns, so only values are offered after
    // such an option.
    arms += fmt::format("      {}) {}; return 0 ;;\n", fmt::join(spec.flags, "|"), action);
  }
  return arms;
}

std::vector<std::string> option_words(const std::vector<ArgumentSpec>& specs) {
  std::vector<std::string> words;
  for (const ArgumentSpec& spec : specs) words.insert(words.end(), spec.flags.begin(), spec.flags.end());
  // "--help" is added to every list because every parser answers it.
  words.emplace_back("--help");
  return words;
}

}  // namespace

std::string tovask_bash_completion() {
  std::vector<std::string> commands;
  for (const SubcommandSpec& sub : subcommands()) commands.push_back(sub.name);
  std::vector<std::string> global_value_flags;
  for (const ArgumentSpec& spec : global_options()) {
    // The script skips these flags and their value word when searching for the subcommand.
    // Optional-arity options are left out because the parser never lets their value swallow a
    // subcommand name.
    if (!takes_value(spec) || spec.arity == Arity::optional) continue;
    global_value_flags.insert(global_value_flags.end(), spec.flags.begin(), spec.flags.end());
  }

  std::string script = fmt::format(
      "# bash completion for tovask, written from its option tables\n"
      "\n"
      "_tovask_ports() {{\n"
      "  local ports=() p\n"
      "  for p in /dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM* /dev/ttyAMA* /dev/rfcomm*; do\n"
      "    [[ -e $p ]] && ports+=(\"$p\")\n"
      "  done\n"
      "  COMPREPLY=($(compgen -W \"${{ports[*]}}\" -- \"$cur\"))\n"
      "  # Anything else a pattern or a path may name.\n"
      "  [[ ${{#COMPREPLY[@]}} -eq 0 ]] && COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      "}}\n"
      "\n"
      "_tovask() {{\n"
      "  local cur=${{COMP_WORDS[COMP_CWORD]}} prev=${{COMP_WORDS[COMP_CWORD-1]}}\n"
      "  local commands=\"{}\"\n"
      "  local command=\"\" i\n"
      "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      "    case ${{COMP_WORDS[i]}} in\n"
      "      {}) ((i++)) ;;\n"
      "      -*) ;;\n"
      "      *) command=${{COMP_WORDS[i]}}; break ;;\n"
      "    esac\n"
      "  done\n"
      "  local options\n"
      "  case $command in\n",
      joined(commands), fmt::join(global_value_flags, "|"));
  for (const SubcommandSpec& sub : subcommands()) {
    // Inside a subcommand, a word not starting with '-' completes as a file name.
    script += fmt::format("    {})\n      case $prev in\n{}      esac\n      options=\"{}\" ;;\n", sub.name,
                          value_arms(sub.arguments, false), joined(option_words(sub.arguments)));
  }
  // Before any subcommand, the script completes global option values, global option names or
  // subcommand names.
  script += fmt::format(
      "    *)\n"
      "      case $prev in\n{}"
      "      esac\n"
      "      if [[ $cur == -* ]]; then\n"
      "        COMPREPLY=($(compgen -W \"{}\" -- \"$cur\"))\n"
      "      else\n"
      "        COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\"))\n"
      "      fi\n"
      "      return 0 ;;\n"
      "  esac\n"
      "  if [[ $cur == -* ]]; then\n"
      "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
      "  else\n"
      "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
      "  fi\n"
      "}}\n"
      "complete -o filenames -o bashdefault -F _tovask tovask\n",
      value_arms(global_options(), true), joined(option_words(global_options())));
  return script;
}

}  // namespace tovask
