/*
 * Parses a list of command-line words against a table of ArgumentSpec entries, in the manner of
 * Python's argparse. Each parse call builds a Run that walks the words once and asks classify
 * whether each word is an option, an unknown option or a value. Options are stored at once, while
 * values are collected and matched to positional specs in finish. On a parser with subcommands,
 * the first value word hands all remaining words to that subcommand's parser, whose fields are
 * merged back. Errors go through fail, which throws UsageError with this level's usage text;
 * defaults fill only fields still unset at the end.
 */
#include "engine/cli/arg_parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include "engine/cli/auto_int.h"

namespace tovask {
namespace {

// No option of ours looks like a negative number, so "-5" or "-0x10" is a value, never an option;
// the number's own check then names the argument.
bool looks_like_negative_number(const std::string& word) {
  return word.size() >= 2 && word[0] == '-' && std::isdigit(static_cast<unsigned char>(word[1]));
}

// Joins items with ", ", each wrapped in single quotes when quote is set: {"a","b"} gives "'a',
// 'b'", or "a, b" without quotes.
std::string quoted_list(const std::vector<std::string>& items, bool quote) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ", ";
    out += quote ? "'" + item + "'" : item;
  }
  return out;
}

// Returns whichever alternative the default holds as a FieldValue, so every DefaultValue
// alternative must convert to FieldValue.
FieldValue to_field(const DefaultValue& value) {
  return std::visit([](const auto& v) -> FieldValue { return v; }, value);
}

}  // namespace

// A positional is named by its metavar, falling back to dest; an option lists every flag, so
// {"-h", "--help"} gives "-h/--help".
std::string argument_name(const ArgumentSpec& spec) {
  if (spec.flags.empty()) return spec.metavar.empty() ? spec.dest : spec.metavar;
  return fmt::format("{}", fmt::join(spec.flags, "/"));
}

ArgumentParser::ArgumentParser(std::string prog, std::string description)
    : prog_(std::move(prog)), description_(std::move(description)) {
  // Registered in the constructor, so every parser, including those built by add_subcommand,
  // answers -h/--help.
  add_argument({.flags = {"-h", "--help"},
                .dest = "help",
                .action = ArgAction::help,
                .help = "show this help message and exit"});
}

void ArgumentParser::add_argument(ArgumentSpec spec) { specs_.push_back(std::move(spec)); }

void ArgumentParser::add_subcommand_selector(std::string dest, std::string help) {
  selector_dest_ = std::move(dest);
  selector_help_ = std::move(help);
}

ArgumentParser& ArgumentParser::add_subcommand(const std::string& name, const std::string& help) {
  // The child's prog is this prog plus the name, so its messages show "prog name". The returned
  // reference survives later additions, because growing the vector moves only the unique_ptrs.
  subcommands_.push_back({name, help, std::make_unique<ArgumentParser>(prog_ + " " + name, help)});
  return *subcommands_.back().parser;
}

const ArgumentSpec* ArgumentParser::find_flag(const std::string& flag) const {
  for (const auto& spec : specs_) {
    // The first spec that lists the exact flag wins, in declaration order.
    if (std::find(spec.flags.begin(), spec.flags.end(), flag) != spec.flags.end()) return &spec;
  }
  return nullptr;
}

const ArgumentParser::Subcommand* ArgumentParser::find_subcommand(const std::string& name) const {
  for (const auto& sub : subcommands_) {
    if (sub.name == name) return &sub;
  }
  return nullptr;
}

// Never returns; the error carries this level's usage, so a subcommand's errors show the
// subcommand's usage.
void ArgumentParser::fail(const std::string& message) const { throw UsageError(format_usage(), prog_, message); }

void ArgumentParser::fail(const ArgumentSpec& spec, const std::string& message) const {
  fail("argument " + argument_name(spec) + ": " + message);
}

// Decides what one word is, the way argparse does: an exact option string, "--opt=value", a
// unique prefix of a long option, a one-letter short option with its value attached, or a value.
ArgumentParser::Classified ArgumentParser::classify(const std::string& word) const {
  // An exact flag match is tried before any '=' split or prefix search, so a flag that is a prefix
  // of another still matches itself.
  if (word.empty() || word[0] != '-') return {};
  if (const ArgumentSpec* spec = find_flag(word)) return {WordKind::option, {spec, word, std::nullopt, false}};
  if (word.size() == 1) return {};
  // "--baud=9600" or "-b=9600": the part before the first '=' must be an exact flag, and the rest,
  // possibly empty, is the explicit value.
  if (const auto eq = word.find('='); eq != std::string::npos) {
    const std::string flag = word.substr(0, eq);
    if (const ArgumentSpec* spec = find_flag(flag)) return {WordKind::option, {spec, flag, word.substr(eq + 1), false}};
  }

  std::vector<OptionMatch> matches;
  // The text before any '=' is matched as a prefix of every long flag, so "--bau=9600" resolves to
  // "--baud" with "9600" when no other long flag starts with "--bau".
  if (word.starts_with("--")) {
    const auto eq = word.find('=');
    const std::string prefix = word.substr(0, eq);
    std::optional<std::string> value;
    if (eq != std::string::npos) value = word.substr(eq + 1);
    for (const auto& spec : specs_) {
      for (const auto& flag : spec.flags) {
        if (flag.starts_with("--") && flag.starts_with(prefix)) matches.push_back({&spec, flag, value, false});
      }
    }
  } else {
    // A flag equal to the first two characters takes the rest as an attached value: "-b9600" gives
    // "-b" with "9600". That value is never empty, because a two-character flag matched exactly
    // above. A flag that merely starts with the whole word is a prefix match with no value.
    const std::string short_flag = word.substr(0, 2);
    for (const auto& spec : specs_) {
      for (const auto& flag : spec.flags) {
        if (flag == short_flag) {
          matches.push_back({&spec, flag, word.substr(2), true});
        } else if (flag.starts_with(word)) {
          matches.push_back({&spec, flag, std::nullopt, false});
        }
      }
    }
  }
  // With "--baud" and "--before" declared, "--b" fails and lists both instead of picking one.
  if (matches.size() > 1) {
    std::vector<std::string> names;
    for (const auto& m : matches) names.push_back(m.flag);
    fail(fmt::format("ambiguous option: {} could match {}", word, fmt::join(names, ", ")));
  }
  if (matches.size() == 1) return {WordKind::option, matches.front()};
  // Unmatched words such as "-5", or words containing a space, count as values; other words
  // starting with '-' are kept as unknown and reported in finish.
  if (looks_like_negative_number(word) || word.find(' ') != std::string::npos) return {};
  return {WordKind::unknown_option, {}};
}

// One parse of one parser level.
class ArgumentParser::Run {
 public:
  Run(const ArgumentParser& parser, const std::vector<std::string>& words, const Environment& env)
      : parser_(parser), words_(words), env_(env) {}

  FieldMap execute() {
    while (next_ < words_.size()) {
      const std::string& word = words_[next_];
      // Only the first "--" ends option processing; after it, even a later "--" is a plain value.
      if (!options_ended_ && word == "--") {
        options_ended_ = true;
        ++next_;
        continue;
      }
      const Classified c = options_ended_ ? Classified{} : parser_.classify(word);
      // Advanced before take_option, so next_ already points at the word after the option, which
      // may be consumed as its value.
      ++next_;
      if (c.kind == WordKind::option) {
        take_option(c.match);
      } else if (c.kind == WordKind::unknown_option) {
        unrecognized_.push_back(word);
      } else if (!parser_.subcommands_.empty()) {
        enter_subcommand(word);
        break;
      } else {
        positionals_.push_back(word);
      }
    }
    // Runs even after a subcommand, so this level's positionals, extras and defaults are still
    // checked.
    finish();
    return std::move(fields_);
  }

 private:
  bool is_value_word(const std::string& word) const {
    // Any word classify calls positional may serve as a value, negative numbers included; classify
    // can itself fail here on an ambiguous prefix.
    return word != "--" && parser_.classify(word).kind == WordKind::positional;
  }

  void take_option(const OptionMatch& match) {
    const ArgumentSpec& spec = *match.spec;
    // The first option of a group seen in this run becomes the group's owner. Repeating that same
    // option is allowed; a different member fails, naming the owner.
    if (!spec.exclusive_group.empty()) {
      const auto [owner, inserted] = group_owner_.emplace(spec.exclusive_group, &spec);
      if (!inserted && owner->second != &spec) {
        parser_.fail(spec, "not allowed with argument " + argument_name(*owner->second));
      }
    }
    switch (spec.action) {
      case ArgAction::help:
        // Help ends the parse at once with status 0, before any later word is checked.
        throw ExitRequest(0, parser_.format_help(), ExitStream::output);
      case ArgAction::store_true:
        fields_.insert_or_assign(spec.dest, true);
        if (match.explicit_value) take_clustered_flag(match);
        return;
      case ArgAction::store:
      case ArgAction::append:
        break;
    }
    std::optional<std::string> value = match.explicit_value;
    // Without an explicit value, the next word is consumed only if it is a value word, so "--baud
    // -p" leaves --baud without one and fails.
    if (!value && next_ < words_.size() && is_value_word(words_[next_])) {
      // An optional value never swallows the subcommand's name.
      if (spec.arity != Arity::optional || parser_.find_subcommand(words_[next_]) == nullptr) {
        value = words_[next_++];
      }
    }
    if (!value) {
      if (spec.arity != Arity::optional) parser_.fail(spec, "expected one argument");
      // An optional-arity option without a value stores monostate, so the field exists and
      // apply_defaults leaves it alone.
      fields_.insert_or_assign(spec.dest, std::monostate{});
      return;
    }
    store(spec, *value);
  }

  // "-tp COM3": the letters after a one-letter flag are further short options.
  void take_clustered_flag(const OptionMatch& match) {
    const std::string& rest = *match.explicit_value;
    // Only attached values cluster. For "-tp" with -t a store_true flag, "-p" is looked up and
    // then takes the next word as its value. "-tvp" recurses through -v, while "--flag=x" is
    // rejected.
    const ArgumentSpec* next = match.attached ? parser_.find_flag(std::string("-") + rest[0]) : nullptr;
    if (next == nullptr) parser_.fail(*match.spec, "ignored explicit argument '" + rest + "'");
    std::optional<std::string> remaining;
    if (rest.size() > 1) remaining = rest.substr(1);
    take_option({next, std::string("-") + rest[0], remaining, true});
  }

  void store(const ArgumentSpec& spec, const std::string& text) {
    FieldValue value = convert(spec, text);
    if (spec.action != ArgAction::append) {
      fields_.insert_or_assign(spec.dest, std::move(value));
      return;
    }
    // Repeated occurrences accumulate: "-b 1 -b 2" gives {1, 2}. A field that does not already
    // hold the matching list type is reset to an empty list first.
    FieldValue& list = fields_[spec.dest];
    if (auto* number = std::get_if<std::uint32_t>(&value)) {
      if (!std::holds_alternative<std::vector<std::uint32_t>>(list)) list = std::vector<std::uint32_t>{};
      std::get<std::vector<std::uint32_t>>(list).push_back(*number);
    } else {
      if (!std::holds_alternative<std::vector<std::string>>(list)) list = std::vector<std::string>{};
      std::get<std::vector<std::string>>(list).push_back(std::get<std::string>(value));
    }
  }

  FieldValue convert(const ArgumentSpec& spec, const std::string& text) const {
    try {
      // A custom action gets the single word and replaces type conversion and the choices check;
      // its ArgumentError is reported under the argument's name.
      if (spec.custom) return spec.custom({text});
      return convert_type(spec, text, true);
    } catch (const ArgumentError& e) {
      parser_.fail(spec, e.what());
    }
  }

  static void check_choice(const ArgumentSpec& spec, const std::string& shown, bool quote) {
    // Empty choices accept anything. Text is compared as written, while numbers are compared in
    // decimal, so an auto_int given as "0x10" must match the choice "16".
    if (spec.choices.empty() || std::find(spec.choices.begin(), spec.choices.end(), shown) != spec.choices.end()) {
      return;
    }
    throw ArgumentError(fmt::format("invalid choice: {} (choose from {})", quote ? "'" + shown + "'" : shown,
                                    quoted_list(spec.choices, quote)));
  }

  // Type conversion; choices are tested only for words given on the command line.
  static FieldValue convert_type(const ArgumentSpec& spec, const std::string& text, bool check_choices) {
    switch (spec.type) {
      case ValueType::text:
        if (check_choices) check_choice(spec, text, true);
        return text;
      case ValueType::auto_int: {
        const std::uint32_t value = arg_auto_int(text);
        if (check_choices) check_choice(spec, std::to_string(value), false);
        return value;
      }
      case ValueType::decimal_int: {
        const auto value = parse_decimal_int(text);
        if (!value) throw ArgumentError(fmt::format("invalid int value: '{}'", text));
        if (check_choices) check_choice(spec, std::to_string(*value), false);
        // Checked after the choices, so an out-of-range number that is not a choice is reported as
        // an invalid choice.
        if (*value < 0 || *value > std::numeric_limits<std::uint32_t>::max()) {
          throw ArgumentError(fmt::format("value '{}' is outside the range 0 to 0xffffffff", text));
        }
        return static_cast<std::uint32_t>(*value);
      }
    }
    throw ArgumentError("unknown value type");
  }

  void enter_subcommand(const std::string& name) {
    const Subcommand* sub = parser_.find_subcommand(name);
    if (sub == nullptr) {
      std::vector<std::string> names;
      for (const auto& s : parser_.subcommands_) names.push_back(s.name);
      // The selector's dest serves as the argument name, and every subcommand is listed.
      parser_.fail(fmt::format("argument {}: invalid choice: '{}' (choose from {})", parser_.selector_dest_, name,
                               quoted_list(names, true)));
    }
    fields_.insert_or_assign(parser_.selector_dest_, name);
    // The subcommand parses only the words after its name, with its own "--" handling and help.
    const std::vector<std::string> rest(words_.begin() + static_cast<std::ptrdiff_t>(next_), words_.end());
    // Subcommand fields overwrite same-named fields here, and apply_defaults later skips present
    // fields, so the subcommand's values win.
    for (auto& [field, value] : sub->parser->parse(rest, env_)) fields_.insert_or_assign(field, std::move(value));
    next_ = words_.size();
  }

  void finish() {
    std::vector<const ArgumentSpec*> positional_specs;
    for (const auto& spec : parser_.specs_) {
      // Positional specs keep declaration order: the k-th single-word spec takes the k-th value
      // word.
      if (spec.flags.empty()) positional_specs.push_back(&spec);
    }
    std::vector<std::string> missing;
    for (std::size_t k = 0; k < positional_specs.size(); ++k) {
      // With specs [address, filename] and one value word, "filename" is reported missing.
      if (k >= positionals_.size()) missing.push_back(argument_name(*positional_specs[k]));
    }
    if (!missing.empty()) {
      parser_.fail(fmt::format("the following arguments are required: {}", fmt::join(missing, ", ")));
    }
    std::size_t used = 0;
    // With specs [address (one), files (one_or_more)] and words ["0x1000", "a.bin", "b.bin"],
    // address uses one word and files takes the other two, so used ends at 3.
    for (const ArgumentSpec* spec : positional_specs) {
      if (spec->arity == Arity::one_or_more) {
        std::vector<std::string> values(positionals_.begin() + static_cast<std::ptrdiff_t>(used), positionals_.end());
        used = positionals_.size();
        store_many(*spec, values);
      } else {
        used++;
      }
    }
    // Leftover values follow unknown options in the same message, e.g. "unrecognized arguments:
    // --foo extra".
    for (std::size_t k = used; k < positionals_.size(); ++k) unrecognized_.push_back(positionals_[k]);
    if (!unrecognized_.empty()) {
      parser_.fail(fmt::format("unrecognized arguments: {}", fmt::join(unrecognized_, " ")));
    }
    // Single-word positionals are converted after the extras check, in order.
    for (std::size_t k = 0; k < positional_specs.size(); ++k) {
      if (positional_specs[k]->arity != Arity::one_or_more) store(*positional_specs[k], positionals_[k]);
    }
    // A subcommand selector that was given no name still gets its field, set to monostate.
    if (!parser_.subcommands_.empty() && !fields_.contains(parser_.selector_dest_)) {
      fields_.insert_or_assign(parser_.selector_dest_, std::monostate{});
    }
    apply_defaults();
  }

  void store_many(const ArgumentSpec& spec, const std::vector<std::string>& values) {
    try {
      // A custom action receives all the words at once. Otherwise each word is converted and
      // choice-checked separately, and the field becomes a list of strings.
      if (spec.custom) {
        fields_.insert_or_assign(spec.dest, spec.custom(values));
        return;
      }
    } catch (const ArgumentError& e) {
      parser_.fail(spec, e.what());
    }
    std::vector<std::string> texts;
    for (const auto& v : values) texts.push_back(std::get<std::string>(convert(spec, v)));
    fields_.insert_or_assign(spec.dest, std::move(texts));
  }

  // Defaults from the environment are converted by the value type but not tested against the
  // choices and not passed through a custom action.
  void apply_defaults() {
    for (const auto& spec : parser_.specs_) {
      // A dest already set by an option, positional or subcommand keeps its value.
      if (spec.action == ArgAction::help || fields_.contains(spec.dest)) continue;
      std::optional<std::string> from_env;
      // Without env_var, or when env_ returns no value, the spec's default_value is stored.
      if (!spec.env_var.empty()) from_env = env_(spec.env_var);
      if (!from_env) {
        fields_.insert_or_assign(spec.dest, to_field(spec.default_value));
        continue;
      }
      try {
        fields_.insert_or_assign(spec.dest, convert_type(spec, *from_env, false));
      } catch (const ArgumentError& e) {
        // The message names the environment variable, so the bad value is traced to the
        // environment and not to the command line.
        parser_.fail(spec, fmt::format("{} (from environment variable {})", e.what(), spec.env_var));
      }
    }
  }

  const ArgumentParser& parser_;
  const std::vector<std::string>& words_;
  const Environment& env_;
  std::size_t next_ = 0;
  bool options_ended_ = false;
  FieldMap fields_;
  std::vector<std::string> positionals_;
  std::vector<std::string> unrecognized_;
  std::map<std::string, const ArgumentSpec*> group_owner_;
};

FieldMap ArgumentParser::parse(const std::vector<std::string>& words, const Environment& env) const {
  // A fresh Run per call keeps state from carrying over between calls or from a parser to its
  // subcommands.
  return Run(*this, words, env).execute();
}

}  // namespace tovask
