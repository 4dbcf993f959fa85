/*
 * Turns the benchmark's arguments into BenchOptions, starting from the header's full matrix and
 * replacing one dimension per option, so a later option of the same name overrides an earlier one.
 * parse_bench_options stops at the first bad argument and returns its message, or HelpRequested
 * when -h or --help comes before any error; split and number read the comma lists and the positive
 * integers.
 */
#include "bench/bench_options.h"

#include <charconv>
#include <optional>
#include <string_view>

namespace tovask::bench {

const char* const BENCH_USAGE =
    "usage: tovask_bench [--quick] [--family esp8266,esp32,esp32c3] [--path stub,no-stub]\n"
    "                    [--baud 115200,460800,921600,2000000] [--size 1,4] [--kind random,firmware,mostly-ff]\n"
    "                    [--op write,read,connect,skip]\n"
    "Flashes a paced simulated board with tovask and prints a Markdown table of what it cost.\n"
    "Lists are comma-separated; sizes are MiB. --op connect is read_mac through the connection alone;\n"
    "skip re-writes an image the flash holds with --skip-unchanged, unchanged and with one sector\n"
    "changed. --quick is 1 MiB of firmware-like data at 921600 baud, every family and both paths,\n"
    "every job; later options narrow it further.\n";

namespace {

// Splits at every comma and keeps empty pieces: 'a,,b' gives a, an empty piece and b; an empty
// text gives one empty piece; a trailing comma gives a trailing empty piece.
std::vector<std::string> split(std::string_view text) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= text.size()) {
    const auto comma = text.find(',', at);
    const auto end = comma == std::string_view::npos ? text.size() : comma;
    parts.emplace_back(text.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

// Accepts only a whole decimal text with no sign, spaces or trailing characters, and refuses zero
// and values beyond uint32: '921600' passes, while '0', '12k' and '' do not.
std::optional<std::uint32_t> number(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

}  // namespace

std::variant<BenchOptions, HelpRequested, std::string> parse_bench_options(const std::vector<std::string>& args) {
  BenchOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "-h" || name == "--help") return HelpRequested{};
    // --quick narrows only rates, sizes and kinds; families, paths and jobs keep their values, and
    // a later --baud, --size or --kind still replaces its part.
    if (name == "--quick") {
      options.bauds = {921600};
      options.sizes_mib = {1};
      options.kinds = {testkit::ImageKind::firmware};
      continue;
    }
    if (name != "--family" && name != "--path" && name != "--baud" && name != "--size" && name != "--kind" &&
        name != "--op")
      return "unknown option " + name;
    // Every other option takes the next argument as its value, even when that argument starts with
    // a dash.
    if (i + 1 >= args.size()) return name + " needs a value";
    const std::vector<std::string> values = split(args[++i]);
    if (name == "--family") {
      for (const auto& v : values)
        if (v != "esp8266" && v != "esp32" && v != "esp32c3")
          return "--family: unknown chip family '" + v + "' (esp8266, esp32 or esp32c3)";
      options.families = values;
    } else if (name == "--path") {
      // The list is rebuilt, not appended to, so '--path stub --path no-stub' leaves no-stub
      // alone.
      options.stub_paths.clear();
      for (const auto& v : values) {
        if (v != "stub" && v != "no-stub") return "--path: unknown path '" + v + "' (stub or no-stub)";
        options.stub_paths.push_back(v == "stub");
      }
    } else if (name == "--baud" || name == "--size") {
      std::vector<std::uint32_t> numbers;
      for (const auto& v : values) {
        const auto n = number(v);
        if (!n) return name + ": '" + v + "' is not a positive whole number";
        // Only sizes have an upper bound here; a baud rate may be any positive uint32.
        if (name == "--size" && *n > 16) return "--size: " + v + " MiB is larger than the board's 16 MiB maximum";
        numbers.push_back(*n);
      }
      (name == "--baud" ? options.bauds : options.sizes_mib) = numbers;
    } else if (name == "--kind") {
      options.kinds.clear();
      for (const auto& v : values) {
        const auto kind = testkit::parse_kind(v);
        if (!kind) return "--kind: unknown image kind '" + v + "' (random, firmware or mostly-ff)";
        options.kinds.push_back(*kind);
      }
    } else {
      // All four jobs are switched off first, so the list names exactly the jobs to run; naming a
      // job twice just sets its flag again.
      options.writes = options.reads = options.connects = options.skips = false;
      for (const auto& v : values) {
        bool* op = v == "write" ? &options.writes
                   : v == "read" ? &options.reads
                   : v == "connect" ? &options.connects
                   : v == "skip" ? &options.skips
                                 : nullptr;
        if (op == nullptr) return "--op: unknown operation '" + v + "' (write, read, connect or skip)";
        *op = true;
      }
    }
  }
  return options;
}

}  // namespace tovask::bench
