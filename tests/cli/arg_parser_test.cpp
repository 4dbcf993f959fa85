// The generic parser on a small table of its own: word classification and the help layout.

#include "engine/cli/arg_parser.h"

#include <gtest/gtest.h>

#include "cli_test_support.h"

namespace tovask {
namespace {

using testing::no_env;
using testing::show;
using Words = std::vector<std::string>;

// The table holds a plain option, a flag, an append option, two flags in the exclusive group
// "speed", a single positional and a positional that takes one or more words.
class SmallParser : public ::testing::Test {
 protected:
  SmallParser() : parser_("prog", "A small parser.") {
    parser_.add_argument({.flags = {"--name", "-n"}, .dest = "name", .help = "A name"});
    parser_.add_argument({.flags = {"--verbose", "-v"}, .dest = "verbose", .action = ArgAction::store_true,
                          .default_value = false, .help = "Say more"});
    parser_.add_argument({.flags = {"--tag"}, .dest = "tag", .action = ArgAction::append, .help = "A tag"});
    parser_.add_argument({.flags = {"--fast"}, .dest = "fast", .action = ArgAction::store_true,
                          .default_value = false, .exclusive_group = "speed"});
    parser_.add_argument({.flags = {"--slow"}, .dest = "slow", .action = ArgAction::store_true,
                          .default_value = false, .exclusive_group = "speed"});
    parser_.add_argument({.dest = "source", .help = "Where from"});
    parser_.add_argument({.dest = "rest", .arity = Arity::one_or_more, .help = "Everything else"});
  }
  // Each parsed value is rendered as text by show and stored under its dest, so the tests compare
  // plain strings.
  std::map<std::string, std::string> parse(const Words& words) {
    std::map<std::string, std::string> out;
    for (const auto& [name, value] : parser_.parse(words, no_env())) out[name] = show(value);
    return out;
  }
  ArgumentParser parser_;
};

// A lone "-", a negative number and a word containing a space are taken as values, not options;
// "--name=" gives an empty name; "--tag" takes "-0x10" as its value.
TEST_F(SmallParser, WordsThatLookLikeValuesAreValues) {
  const auto fields = parse({"-", "-5", "-v", "-x with space", "--name=", "--tag", "-0x10", "--tag=b"});
  EXPECT_EQ(fields.at("source"), "-");
  EXPECT_EQ(fields.at("rest"), "[-5,-x with space]");
  EXPECT_EQ(fields.at("name"), "");
  EXPECT_EQ(fields.at("tag"), "[-0x10,b]");
  EXPECT_EQ(fields.at("verbose"), "true");
  EXPECT_EQ(fields.at("fast"), "false");
}

// "-nX" carries its value attached, "--verb" is a prefix of --verbose, a repeated --fast is
// accepted, and after "--" even "--slow" is a positional; tag, never given and with no default,
// shows as <unset>.
TEST_F(SmallParser, OptionsAndPositionalsInterleave) {
  const auto fields = parse({"a", "-nX", "b", "--verb", "c", "--fast", "--fast", "--", "--slow"});
  EXPECT_EQ(fields.at("source"), "a");
  EXPECT_EQ(fields.at("rest"), "[b,c,--slow]");
  EXPECT_EQ(fields.at("name"), "X");
  EXPECT_EQ(fields.at("slow"), "false");
  EXPECT_EQ(fields.at("tag"), "<unset>");
}

// Usage lines wrap with each continuation indented to line up behind "usage: prog "; the exclusive
// group is shown as one bracket joined by "|", and a one-or-more positional as "rest [rest ...]".
TEST_F(SmallParser, UsageWrapsAndGroupsExclusiveOptions) {
  EXPECT_EQ(parser_.format_usage(),
            "usage: prog [-h] [--name NAME] [--verbose] [--tag TAG] [--fast | --slow]\n"
            "            source rest [rest ...]\n");
}

// -h is listed though the table never declared it; help texts start in one column, 24 characters
// in, and options without help text get a line of their own.
TEST_F(SmallParser, HelpLaysOutSectionsWithAlignedHelpTexts) {
  EXPECT_EQ(parser_.format_help(),
            "usage: prog [-h] [--name NAME] [--verbose] [--tag TAG] [--fast | --slow]\n"
            "            source rest [rest ...]\n"
            "\n"
            "A small parser.\n"
            "\n"
            "positional arguments:\n"
            "  source                Where from\n"
            "  rest                  Everything else\n"
            "\n"
            "options:\n"
            "  -h, --help            show this help message and exit\n"
            "  --name NAME, -n NAME  A name\n"
            "  --verbose, -v         Say more\n"
            "  --tag TAG             A tag\n"
            "  --fast\n"
            "  --slow\n");
}

}  // namespace
}  // namespace tovask
