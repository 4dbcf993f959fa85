/*
 * Builds the program's man page as roff text from the same tables the command-line parser is built
 * from: global_options for the options before the command, and subcommands for each command's
 * arguments. tovask_manual_page fills in a fixed header with the version and the chip family
 * names. It then adds one tagged paragraph per global option, a hand-written help entry, and a
 * heading per subcommand with its arguments indented, and ends with fixed sections. item turns one
 * ArgumentSpec into a .TP paragraph. Text taken from the tables goes through roff_escape, while
 * the macros and font escapes written here are added as they are.
 */
#include "engine/cli/manual_page.h"

#include <fmt/format.h>

#include "engine/chips/chip_family.h"
#include "engine/cli/engine_version.h"
#include "engine/cli/option_tables.h"

namespace tovask {
namespace {

// The separator depends on whether text is still empty, so only the first flag has none before it:
// {"--chip", "-c"} gives "\fB\-\-chip\fR, \fB\-c\fR".
std::string flags_of(const ArgumentSpec& spec) {
  std::string text;
  for (const std::string& flag : spec.flags) text += (text.empty() ? "" : ", ") + fmt::format("\\fB{}\\fR", roff_escape(flag));
  return text;
}

// Switches and help take no value, so they show nothing after their flags. Any other option shows
// its metavar in italics, in brackets when its value is optional: " [\fIX\fR]" rather than "
// \fIX\fR".
std::string value_of(const ArgumentSpec& spec) {
  if (spec.action == ArgAction::store_true || spec.action == ArgAction::help) return "";
  const std::string shown = fmt::format("\\fI{}\\fR", roff_escape(metavar_of(spec)));
  return spec.arity == Arity::optional ? " [" + shown + "]" : " " + shown;
}

// Only string and uint32_t defaults are shown; uint32_t{115200} gives "115200". Any other
// alternative, such as the false that flag() stores, gives an empty string, so no Default sentence
// follows.
std::string default_of(const ArgumentSpec& spec) {
  if (const auto* text = std::get_if<std::string>(&spec.default_value)) return *text;
  if (const auto* number = std::get_if<std::uint32_t>(&spec.default_value)) return std::to_string(*number);
  return "";
}

// One option or positional as a tagged paragraph.
std::string item(const ArgumentSpec& spec) {
  // A spec with no flags is a positional, so its head is just its metavar in italics.
  std::string head = spec.flags.empty() ? fmt::format("\\fI{}\\fR", roff_escape(metavar_of(spec)))
                                        : flags_of(spec) + value_of(spec);
  // One-or-more positionals get a trailing " ...", as with the address and filename pairs of
  // write_flash and verify_flash.
  if (spec.flags.empty() && spec.arity == Arity::one_or_more) head += " ...";
  std::string body = spec.help;
  // Empty help stays empty rather than becoming a lone period.
  if (!body.empty() && body.back() != '.') body += ".";
  const std::string fallback = default_of(spec);
  // Switches never get a Default sentence, whatever their default_value holds. --flash_freq in the
  // write set ends up as "SPI Flash frequency. Default: keep. Environment: TOVASK_FF."
  if (!fallback.empty() && spec.action != ArgAction::store_true) body += fmt::format(" Default: {}.", fallback);
  if (!spec.env_var.empty()) body += fmt::format(" Environment: {}.", spec.env_var);
  // The body is escaped once, after the default and environment sentences are added, so their
  // hyphens are escaped too. The head was escaped piece by piece and must not pass through again,
  // or its \fB would turn into \efB.
  return fmt::format(".TP\n{}\n{}\n", head, roff_escape(body));
}

}  // namespace

// A '.' or '\'' at the start of a line would begin a roff control line, so \& is put in front of
// it. The check runs before the character's own replacement, so ".a-b" becomes "\&.a\-b".
std::string roff_escape(const std::string& text) {
  std::string out;
  bool line_start = true;
  for (const char c : text) {
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    // Set from the current character, so only the character right after a newline counts as a line
    // start.
    line_start = c == '\n';
  }
  return out;
}

namespace {

// "ESP8266, ESP32 and ESP32-C3": every family the engine knows, joined with `last`.
std::string family_names(std::string_view last) {
  std::string text;
  const auto families = chip_families();
  for (std::size_t i = 0; i < families.size(); ++i) {
    // No separator goes before the first name, " last " before the final one, and ", " before the
    // others. A single family gives its name alone, and an empty list gives an empty string.
    if (i > 0) text += i + 1 == families.size() ? std::string(" ") + std::string(last) + " " : std::string(", ");
    text += families[i]->chip_name;
  }
  return text;
}

}  // namespace

std::string tovask_manual_page() {
  // The family names are joined with "and" for NAME and with "or" for DESCRIPTION. They are
  // escaped so that hyphens in chip names become \-.
  std::string page = fmt::format(
      ".TH TOVASK 1 \"\" \"tovask {}\" \"User Commands\"\n"
      ".SH NAME\n"
      "tovask \\- serial flasher for {} boards\n"
      ".SH SYNOPSIS\n"
      ".B tovask\n"
      "[\\fIoptions\\fR] \\fIcommand\\fR [\\fIcommand options\\fR]\n"
      ".SH DESCRIPTION\n"
      "tovask talks to the serial ROM loader of an {} chip, and to the flasher stub it\n"
      "uploads there where one exists: it writes, verifies, reads and erases flash, reports the chip and flash identity,\n"
      "reads and writes chip memory, and builds and inspects firmware images. It resets the board into\n"
      "its loader through the DTR and RTS lines of the serial port, and back into its program at the end.\n"
      ".PP\n"
      "With several \\fB\\-\\-port\\fR options, or a port pattern such as \\fI/dev/ttyUSB*\\fR, the command\n"
      "runs on every board side by side and ends with a table of the results.\n"
      ".SH OPTIONS\n"
      "These come before the command.\n",
      ENGINE_VERSION, roff_escape(family_names("and")), roff_escape(family_names("or")));
  for (const ArgumentSpec& spec : global_options()) page += item(spec);
  // global_options has no help entry, so this paragraph is written here.
  page += ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nShow the help and exit (also after a command).\n";
  page += ".SH COMMANDS\n";
  for (const SubcommandSpec& sub : subcommands()) {
    page += fmt::format(".SS {}\n{}.\n", roff_escape(sub.name), roff_escape(sub.help));
    // .RS and .RE are added only when a command has arguments, so run, version, read_mac and
    // chip_id get no empty indented block.
    if (!sub.arguments.empty()) page += ".RS\n";
    for (const ArgumentSpec& spec : sub.arguments) page += item(spec);
    if (!sub.arguments.empty()) page += ".RE\n";
  }
  // These sections are escaped by hand (\- and \(aq) and must not go through roff_escape, which
  // would turn their backslashes into \e.
  page +=
      ".SH EXIT STATUS\n"
      ".TP\n0\nThe command succeeded (on every board, with several).\n"
      ".TP\n1\nNo command was given, or a serial port or file could not be used.\n"
      ".TP\n2\nA fatal error or a bad command line; with several boards, any board failed.\n"
      ".TP\n128 + \\fIN\\fR\nStopped by signal \\fIN\\fR (130 for Ctrl\\-C).\n"
      ".SH EXAMPLES\n"
      ".nf\n"
      "tovask \\-\\-port /dev/ttyUSB0 read_mac\n"
      "tovask \\-p /dev/ttyUSB0 \\-b 921600 write_flash 0x1000 bootloader.bin 0x10000 app.bin\n"
      "tovask \\-p \\(aq/dev/ttyUSB*\\(aq \\-\\-report flashed.jsonl write_flash 0x0 firmware.bin\n"
      "tovask \\-p /dev/ttyUSB0 monitor\n"
      "tovask \\-\\-chip esp32 elf2image \\-o app.bin app.elf\n"
      ".fi\n"
      ".SH NOTES\n"
      "A serial port needs read and write access: on Debian, add your user to the \\fIdialout\\fR group.\n"
      ".SH SEE ALSO\n"
      ".BR tovask\\-board (1)\n";
  return page;
}

}  // namespace tovask
