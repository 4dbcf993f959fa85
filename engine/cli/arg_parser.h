#pragma once
// A small argparse-like command-line parser driven by tables of argument specs: options with
// long and short names, positionals, choices, defaults (also from the environment), custom
// actions, mutually exclusive options, subcommands and "-h/--help" on every level.

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "engine/cli/environment.h"
#include "engine/cli/exit_request.h"
#include "engine/cli/field_value.h"

namespace tovask {

// A bad value for one argument, raised by value types and custom actions; the parser turns it
// into a UsageError "argument <name>: <message>".
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ArgAction {
  store,       // keep the (last) value
  store_true,  // flag: true when given
  append,      // every occurrence's value, collected into a list
  help,        // print this parser's help and end with status 0
};

enum class Arity {
  one,          // exactly one word
  optional,     // options only: one word if the next one is a value, else none (stays unset)
  one_or_more,  // positionals only: every remaining word
};

enum class ValueType {
  text,         // as written
  auto_int,     // arg_auto_int: any base, unsigned 32 bits
  decimal_int,  // base 10, unsigned 32 bits; choices are checked before the range
};

// What a field holds when its argument was not given.
using DefaultValue = std::variant<std::monostate, bool, std::uint32_t, std::string>;

// Replaces storing the converted value: receives the argument's words (one for an option).
using CustomAction = std::function<FieldValue(const std::vector<std::string>& values)>;

struct ArgumentSpec {
  std::vector<std::string> flags{};  // option strings, first one shown in usage; empty: positional
  std::string dest{};                // field name
  ArgAction action = ArgAction::store;
  Arity arity = Arity::one;
  ValueType type = ValueType::text;
  std::vector<std::string> choices{};
  DefaultValue default_value{};
  std::string env_var{};  // when set in the environment, its value (converted by `type`) is the default
  std::string help{};
  std::string metavar{};
  CustomAction custom{};
  std::string exclusive_group{};  // options sharing a group name may not be given together
};

// How help texts name an argument's value: its metavar, else its choices ({a,b}), else its
// field name (upper case for an option).
std::string metavar_of(const ArgumentSpec& spec);

class ArgumentParser {
 public:
  ArgumentParser(std::string prog, std::string description);

  void add_argument(ArgumentSpec spec);

  // Declares that the first positional word chooses a subcommand, stored in `dest`.
  void add_subcommand_selector(std::string dest, std::string help);
  ArgumentParser& add_subcommand(const std::string& name, const std::string& help);

  // Parses the words after the program (or subcommand) name. Throws UsageError or, for the
  // help option, ExitRequest with status 0.
  FieldMap parse(const std::vector<std::string>& words, const Environment& env) const;

  const std::string& prog() const { return prog_; }
  std::string format_usage() const;
  std::string format_help() const;

 private:
  struct Subcommand {
    std::string name;
    std::string help;
    std::unique_ptr<ArgumentParser> parser;
  };
  struct OptionMatch {
    const ArgumentSpec* spec = nullptr;
    std::string flag;
    std::optional<std::string> explicit_value;
    bool attached = false;  // value written right after a one-letter short option ("-b9600")
  };
  enum class WordKind { positional, option, unknown_option };
  struct Classified {
    WordKind kind = WordKind::positional;
    OptionMatch match;
  };
  class Run;
  friend class Run;

  Classified classify(const std::string& word) const;
  const ArgumentSpec* find_flag(const std::string& flag) const;
  const Subcommand* find_subcommand(const std::string& name) const;
  [[noreturn]] void fail(const std::string& message) const;
  [[noreturn]] void fail(const ArgumentSpec& spec, const std::string& message) const;

  std::string usage_body(std::size_t indent) const;
  std::string invocation(const ArgumentSpec& spec) const;
  std::string usage_part(const ArgumentSpec& spec) const;
  std::string selector_metavar() const;

  std::string prog_;
  std::string description_;
  std::vector<ArgumentSpec> specs_;
  std::string selector_dest_;
  std::string selector_help_;
  std::vector<Subcommand> subcommands_;
};

// The argument's name in messages: the option strings joined by "/", or a positional's metavar
// (its field name when it has none).
std::string argument_name(const ArgumentSpec& spec);

}  // namespace tovask
