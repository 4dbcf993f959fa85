// Usage and help texts of ArgumentParser, laid out the way argparse does.

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "engine/cli/arg_parser.h"

namespace tovask {
namespace {

// All usage and help lines are held to this width, and help text never starts further right than
// MAX_HELP_POSITION.
constexpr std::size_t TEXT_WIDTH = 78;
constexpr std::size_t MAX_HELP_POSITION = 24;
constexpr std::size_t MIN_HELP_WIDTH = 11;

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Renders the choices as "{a,b,c}"; the doubled braces are fmt's escape for literal braces.
std::string choices_metavar(const std::vector<std::string>& choices) {
  return fmt::format("{{{}}}", fmt::join(choices, ","));
}


// Splits on spaces, newlines and tabs and drops empty words, so runs of whitespace and the text's
// own line breaks vanish before wrapping.
std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\t') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Greedy fill of `text` into lines of at most `width` characters.
std::vector<std::string> wrap(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  for (const auto& word : split_words(text)) {
    // A word longer than width is never split and sits alone on an over-long line. For example,
    // "aa bb cc" at width 5 gives "aa bb" and "cc".
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(std::move(line));
      line.clear();
    }
    if (!line.empty()) line += ' ';
    line += word;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// Adds `parts` to the last line, breaking to a new line indented by `indent` when one is full.
void append_parts(std::vector<std::string>& lines, const std::vector<std::string>& parts, std::size_t indent,
                  bool start_new_line) {
  if (parts.empty()) return;
  if (start_new_line || lines.empty()) lines.emplace_back(indent, ' ');
  // A line holding only indentation counts as empty, so the first part placed on it gets no
  // leading space and is never pushed on to yet another line.
  const auto has_text = [](const std::string& line) { return line.find_first_not_of(' ') != std::string::npos; };
  for (const auto& part : parts) {
    if (has_text(lines.back()) && lines.back().size() + 1 + part.size() > TEXT_WIDTH) lines.emplace_back(indent, ' ');
    std::string& current = lines.back();
    if (has_text(current)) current += ' ';
    current += part;
  }
}

struct HelpItem {
  std::size_t indent;
  std::string invocation;
  std::string help;
};

std::string format_items(const std::vector<HelpItem>& items, std::size_t help_position) {
  std::string out;
  // format_help passes at most 24, so help text wraps to at least 54 columns there.
  const std::size_t help_width = std::max(TEXT_WIDTH - help_position, MIN_HELP_WIDTH);
  for (const auto& item : items) {
    std::string header = std::string(item.indent, ' ') + item.invocation;
    const std::vector<std::string> help = wrap(item.help, help_width);
    if (help.empty()) {
      out += header + "\n";
      continue;
    }
    std::size_t first = 0;
    // Help shares the header's line only when two spaces are left to spare. With help_position 24,
    // "  -h, --help" (12 characters) is padded with 12 spaces and followed by the first help line,
    // while a 23-character header puts all of its help on the following lines.
    if (item.invocation.size() + item.indent + 2 <= help_position) {
      out += header + std::string(help_position - header.size(), ' ') + help[0] + "\n";
      first = 1;
    } else {
      out += header + "\n";
    }
    for (std::size_t i = first; i < help.size(); ++i) out += std::string(help_position, ' ') + help[i] + "\n";
  }
  return out;
}

}  // namespace

// An explicit metavar wins, then the choices in braces. Otherwise the dest is used, upper-cased
// for options only, so dest baud shows as BAUD on an option but as baud on a positional.
std::string metavar_of(const ArgumentSpec& spec) {
  if (!spec.metavar.empty()) return spec.metavar;
  if (!spec.choices.empty()) return choices_metavar(spec.choices);
  return spec.flags.empty() ? spec.dest : upper(spec.dest);
}

std::string ArgumentParser::selector_metavar() const {
  std::vector<std::string> names;
  for (const auto& sub : subcommands_) names.push_back(sub.name);
  return choices_metavar(names);
}

// Usage shows only the first flag of an option, while invocation below lists every flag.
std::string ArgumentParser::usage_part(const ArgumentSpec& spec) const {
  if (spec.flags.empty()) {
    const std::string metavar = metavar_of(spec);
    // A one_or_more positional reads, for example, "FILE [FILE ...]".
    return spec.arity == Arity::one_or_more ? metavar + " [" + metavar + " ...]" : metavar;
  }
  const std::string& flag = spec.flags.front();
  switch (spec.action) {
    case ArgAction::help:
    case ArgAction::store_true:
      return flag;
    case ArgAction::store:
    case ArgAction::append:
      break;
  }
  // Optional arity marks the value as one that may be left out, as in "--flag [X]".
  if (spec.arity == Arity::optional) return flag + " [" + metavar_of(spec) + "]";
  return flag + " " + metavar_of(spec);
}

std::string ArgumentParser::invocation(const ArgumentSpec& spec) const {
  if (spec.flags.empty()) return metavar_of(spec);
  std::vector<std::string> forms;
  for (const auto& flag : spec.flags) {
    if (spec.action == ArgAction::help || spec.action == ArgAction::store_true) {
      forms.push_back(flag);
    } else if (spec.arity == Arity::optional) {
      forms.push_back(flag + " [" + metavar_of(spec) + "]");
    } else {
      forms.push_back(flag + " " + metavar_of(spec));
    }
  }
  return fmt::format("{}", fmt::join(forms, ", "));
}

std::string ArgumentParser::usage_body(std::size_t indent) const {
  std::vector<std::string> optional_parts;
  std::vector<std::string> positional_parts;
  for (std::size_t i = 0; i < specs_.size(); ++i) {
    const ArgumentSpec& spec = specs_[i];
    if (spec.flags.empty()) {
      positional_parts.push_back(usage_part(spec));
      continue;
    }
    // Neighbouring members of one exclusive group share a bracket: [--compress | --no-compress].
    std::string part = usage_part(spec);
    // Only neighbouring specs with the same non-empty group merge, so group members must be
    // declared next to each other to share a bracket.
    while (!spec.exclusive_group.empty() && i + 1 < specs_.size() &&
           specs_[i + 1].exclusive_group == spec.exclusive_group) {
      part += " | " + usage_part(specs_[++i]);
    }
    optional_parts.push_back("[" + part + "]");
  }
  // Subcommands come last, as "{a,b} ...".
  if (!subcommands_.empty()) positional_parts.push_back(selector_metavar() + " ...");

  std::string all = prog_;
  for (const auto& p : optional_parts) all += " " + p;
  for (const auto& p : positional_parts) all += " " + p;
  // indent counts the "usage: " prefix, so the whole line, prefix included, must fit in 78
  // columns.
  if (indent + all.size() <= TEXT_WIDTH) return all;

  // Too long for one line: options wrap under the first one, positionals start a line of their own.
  const std::size_t continuation = indent + prog_.size() + 1;
  // Continuation lines start one column past the program name, so wrapped options line up under
  // the first one. The first line carries indent spaces so that width checks include the prefix.
  std::vector<std::string> lines{std::string(indent, ' ') + prog_};
  append_parts(lines, optional_parts, continuation, false);
  append_parts(lines, positional_parts, continuation, true);
  // These spaces are removed again because format_usage puts the real prefix in front.
  lines.front().erase(0, indent);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

std::string ArgumentParser::format_usage() const {
  const std::string prefix = "usage: ";
  return prefix + usage_body(prefix.size()) + "\n";
}

std::string ArgumentParser::format_help() const {
  std::vector<HelpItem> positionals;
  std::vector<HelpItem> options;
  for (const auto& spec : specs_) {
    (spec.flags.empty() ? positionals : options).push_back({2, invocation(spec), spec.help});
  }
  if (!subcommands_.empty()) {
    positionals.push_back({2, selector_metavar(), selector_help_});
    for (const auto& sub : subcommands_) positionals.push_back({4, sub.name, sub.help});
  }
  std::size_t longest = 0;
  // Subcommand names count with their indent of 4, so a long subcommand name can push the help
  // column out.
  for (const auto* list : {&positionals, &options}) {
    for (const auto& item : *list) longest = std::max(longest, item.indent + item.invocation.size());
  }
  // The help column is two past the widest indented invocation across both lists, capped at 24.
  const std::size_t help_position = std::min(longest + 2, MAX_HELP_POSITION);

  std::string out = format_usage();
  // The description is wrapped to the full width and printed between the usage line and the
  // argument lists.
  if (!description_.empty()) {
    out += "\n";
    for (const auto& line : wrap(description_, TEXT_WIDTH)) out += line + "\n";
  }
  if (!positionals.empty()) out += "\npositional arguments:\n" + format_items(positionals, help_position);
  if (!options.empty()) out += "\noptions:\n" + format_items(options, help_position);
  return out;
}

}  // namespace tovask
