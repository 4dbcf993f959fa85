/*
 * Declares every command-line option and subcommand as ArgumentSpec data. global_options covers
 * the options before the command, and subcommands covers each command's own arguments; both are
 * built once into function-local statics and returned by reference. build_command_line_parser
 * registers these tables on an ArgumentParser, and the manual page reads the same ones, so a
 * change here shows in both. Small builders such as flag, positional, flash_options and
 * status_bytes keep repeated specs identical across commands. Custom lambdas hand the raw strings
 * to the action functions for conversion.
 */
#include "engine/cli/option_tables.h"

#include <fmt/format.h>

#include "engine/chips/chip_family.h"
#include "engine/cli/arg_actions.h"
#include "engine/cli/engine_version.h"

namespace tovask {
namespace {

using std::string;

// The default for --baud, and the number the manual page shows as its default.
constexpr std::uint32_t ESP_ROM_BAUD = 115200;

// One spec shared by every flash command and by elf2image, so they all accept the same spelling.
// custom receives the value list and passes only its first element on. The spec has no
// default_value, so the manual page shows none.
ArgumentSpec spi_connection_option() {
  return {.flags = {"--spi-connection", "-sc"},
          .dest = "spi_connection",
          .help = "ESP32-only argument. Override default SPI Flash connection. Value can be SPI, HSPI or a "
                  "comma-separated list of 5 I/O numbers to use for SPI flash (CLK,Q,D,HD,CS).",
          .custom = [](const std::vector<string>& v) -> FieldValue { return spi_connection_action(v.front()); }};
}

// The flash options come in two sets: the write set ("keep" and "detect" allowed) and the image set.
enum class FlashOptionSet { write, image };

// The write set puts "keep" first in the frequency and mode choices and defaults to keep, keep and
// detect. The image set defaults to 40m, qio and 1MB. The write frequencies come out as {"keep",
// "40m", "26m", "20m", "80m"}.
std::vector<ArgumentSpec> flash_options(FlashOptionSet set) {
  const bool write = set == FlashOptionSet::write;
  // Inserting at begin makes "keep" the first choice listed, not the last.
  std::vector<string> freqs{"40m", "26m", "20m", "80m"};
  std::vector<string> modes{"qio", "qout", "dio", "dout"};
  if (write) {
    freqs.insert(freqs.begin(), "keep");
    modes.insert(modes.begin(), "keep");
  }
  // --flash_size has no choices list; its lambda captures `write`, so flash_size_action knows
  // which set the value came from.
  return {
      {.flags = {"--flash_freq", "-ff"},
       .dest = "flash_freq",
       .choices = freqs,
       .default_value = string(write ? "keep" : "40m"),
       .env_var = "TOVASK_FF",
       .help = "SPI Flash frequency"},
      {.flags = {"--flash_mode", "-fm"},
       .dest = "flash_mode",
       .choices = modes,
       .default_value = string(write ? "keep" : "qio"),
       .env_var = "TOVASK_FM",
       .help = "SPI Flash mode"},
      {.flags = {"--flash_size", "-fs"},
       .dest = "flash_size",
       .default_value = string(write ? "detect" : "1MB"),
       .env_var = "TOVASK_FS",
       .help = "SPI Flash size in MegaBytes (1MB, 2MB, 4MB, 8MB, 16M) plus ESP8266-only (256KB, 512KB, 2MB-c1, "
               "4MB-c1)",
       .custom = [write](const std::vector<string>& v) -> FieldValue { return flash_size_action(v.front(), write); }},
      spi_connection_option(),
  };
}

// A one-or-more positional: "0x1000 boot.bin 0x10000 app.bin" reaches addr_filename_pair_action as
// four strings, and the pairing is left to that function.
ArgumentSpec address_file_pairs(const char* help) {
  return {.dest = "addr_filename",
          .arity = Arity::one_or_more,
          .help = help,
          .metavar = "<address> <filename>",
          .custom = [](const std::vector<string>& v) -> FieldValue { return addr_filename_pair_action(v); }};
}

// No flags, so both the parser and the manual page's item treat the spec as a positional, showing
// dest as given.
ArgumentSpec positional(const char* dest, ValueType type, const char* help) {
  return {.dest = dest, .type = type, .help = help};
}

// A store_true switch with a false default; the manual page writes no Default sentence for it.
ArgumentSpec flag(std::vector<string> flags, const char* dest, const char* help) {
  return {.flags = std::move(flags), .dest = dest, .action = ArgAction::store_true, .default_value = false, .help = help};
}

// The choices are strings, "1" to "3", while the default is the number 2, which the manual page
// prints as "Default: 2.".
ArgumentSpec status_bytes(const char* help) {
  return {.flags = {"--bytes"},
          .dest = "bytes",
          .type = ValueType::decimal_int,
          .choices = {"1", "2", "3"},
          .default_value = std::uint32_t{2},
          .help = help};
}

// head is taken by value and tail is appended after it, so the order is kept. The parser and the
// manual page both list arguments in this order.
std::vector<ArgumentSpec> concat(std::vector<ArgumentSpec> head, const std::vector<ArgumentSpec>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

std::vector<SubcommandSpec> make_subcommands() {
  constexpr auto text = ValueType::text;
  constexpr auto integer = ValueType::auto_int;
  // The short flags belong to each subcommand's own parser: here -p means --no-progress and -e
  // means --erase-all, --entrypoint or --version, while -p before the command means --port.
  // --compress and --no-compress share the exclusive group "compress".
  return {
      {"load_ram", "Download an image to RAM and execute", true, {positional("filename", text, "Firmware image")}},
      {"dump_mem",
       "Dump arbitrary memory to disk",
       true,
       {positional("address", integer, "Base address"), positional("size", integer, "Size of region to dump"),
        positional("filename", text, "Name of binary dump")}},
      {"read_mem", "Read arbitrary memory location", true, {positional("address", integer, "Address to read")}},
      {"write_mem",
       "Read-modify-write to arbitrary memory location",
       true,
       {positional("address", integer, "Address to write"), positional("value", integer, "Value"),
        positional("mask", integer, "Mask of bits to write")}},
      {"write_flash",
       "Write a binary blob to flash",
       true,
       concat(concat({address_file_pairs("Address followed by binary filename, separated by space"),
                      flag({"--erase-all", "-e"}, "erase_all",
                           "Erase all regions of flash (not just write areas) before programming")},
                     flash_options(FlashOptionSet::write)),
              {flag({"--no-progress", "-p"}, "no_progress", "Suppress progress output"),
               flag({"--verify"}, "verify",
                    "Verify just-written data on flash (mostly superfluous, data is read back during flashing)"),
               {.flags = {"--compress", "-z"},
                .dest = "compress",
                .action = ArgAction::store_true,
                .help = "Compress data in transfer (default unless --no-stub is specified)",
                .exclusive_group = "compress"},
               {.flags = {"--no-compress", "-u"},
                .dest = "no_compress",
                .action = ArgAction::store_true,
                .default_value = false,
                .help = "Disable data compression during transfer (default if --no-stub is specified)",
                .exclusive_group = "compress"},
               flag({"--skip-unchanged"}, "skip_unchanged",
                    "Ask the flasher stub for the digest of each 4 KiB sector first and write only the sectors "
                    "that differ (needs the stub; not with --erase-all)")})},
      {"run", "Run application code in flash", true, {}},
      {"image_info", "Dump headers from an application image", false, {positional("filename", text, "Image file to parse")}},
      {"make_image",
       "Create an application image from binary files",
       false,
       {positional("output", text, "Output image file"),
        {.flags = {"--segfile", "-f"}, .dest = "segfile", .action = ArgAction::append, .help = "Segment input file"},
        {.flags = {"--segaddr", "-a"},
         .dest = "segaddr",
         .action = ArgAction::append,
         .type = integer,
         .help = "Segment base address"},
        {.flags = {"--entrypoint", "-e"},
         .dest = "entrypoint",
         .type = integer,
         .default_value = std::uint32_t{0},
         .help = "Address of entry point"}}},
      {"elf2image",
       "Create an application image from ELF file",
       false,
       concat({positional("input", text, "Input ELF file"),
               {.flags = {"--output", "-o"},
                .dest = "output",
                .help = "Output filename prefix (for version 1 image), or filename (for version 2 single image)"},
               {.flags = {"--version", "-e"},
                .dest = "version",
                .choices = {"1", "2"},
                .default_value = string("1"),
                .help = "Output image version"},
               flag({"--secure-pad"}, "secure_pad",
                    "Pad image so once signed it will end on a 64KB boundary. For ESP32 images only."),
               {.flags = {"--elf-sha256-offset"},
                .dest = "elf_sha256_offset",
                .type = integer,
                .help = "If set, insert SHA256 hash (32 bytes) of the input ELF file at specified offset in the "
                        "binary."}},
              flash_options(FlashOptionSet::image))},
      {"read_mac", "Read MAC address from OTP ROM", true, {}},
      {"chip_id", "Read Chip ID from OTP ROM", true, {}},
      {"flash_id", "Read SPI flash manufacturer and device ID", true, {spi_connection_option()}},
      {"read_flash_status",
       "Read SPI flash status register",
       true,
       {spi_connection_option(), status_bytes("Number of bytes to read (1-3)")}},
      {"write_flash_status",
       "Write SPI flash status register",
       true,
       {spi_connection_option(), flag({"--non-volatile"}, "non_volatile", "Write non-volatile bits (use with caution)"),
        status_bytes("Number of status bytes to write (1-3)"), positional("value", integer, "New value")}},
      {"read_flash",
       "Read SPI flash content",
       true,
       {spi_connection_option(), positional("address", integer, "Start address"),
        positional("size", integer, "Size of region to dump"), positional("filename", text, "Name of binary dump"),
        flag({"--no-progress", "-p"}, "no_progress", "Suppress progress output")}},
      {"verify_flash",
       "Verify a binary blob against flash",
       true,
       concat({address_file_pairs("Address and binary file to verify there, separated by space"),
               {.flags = {"--diff", "-d"},
                .dest = "diff",
                .choices = {"no", "yes"},
                .default_value = string("no"),
                .help = "Show differences"}},
              flash_options(FlashOptionSet::write))},
      {"erase_flash", "Perform Chip Erase on SPI flash", true, {spi_connection_option()}},
      {"erase_region",
       "Erase a region of the flash",
       true,
       {spi_connection_option(), positional("address", integer, "Start address (must be multiple of 4096)"),
        positional("size", integer, "Size of region to erase (must be multiple of 4096)")}},
      {"version", "Print tovask version", false, {}},
      {"monitor",
       "Show what the board prints and send it what you type",
       false,
       {{.flags = {"--monitor-baud"},
         .dest = "monitor_baud",
         .type = ValueType::auto_int,
         .default_value = std::uint32_t{115200},
         .help = "Line rate of the board's program (default 115200). The ESP8266 ROM prints its boot messages "
                 "at 74880",
         .metavar = "BAUD"},
        {.flags = {"--duration"},
         .dest = "duration",
         .help = "End after SECONDS (e.g. 10 or 0.5). Without it the monitor runs until Ctrl-] at a terminal, "
                 "or, when standard input is no terminal, until 1 s after its end (with it, the end of input "
                 "only stops sending)",
         .metavar = "SECONDS",
         .custom = [](const std::vector<string>& v) -> FieldValue { return duration_action(v.front()); }},
        flag({"--no-input"}, "no_input",
             "Send the board nothing and leave standard input and the terminal alone: the monitor runs until "
             "--duration has passed or it is stopped (for programs that run tovask and have no input to give)")}},
  };
}

}  // namespace

// Built from vddsdio_choices on the first call and kept for the program's life, so every caller
// gets the same vector.
const std::vector<string>& override_vddsdio_choices() {
  static const std::vector<string> choices = vddsdio_choices();
  return choices;
}

// --port appends, so each repetition adds a port, and it has no default. --override-vddsdio has
// optional arity, so it may be given bare; the manual page shows its value in brackets. The --chip
// choices come from chip_choices, with "auto" as the default.
const std::vector<ArgumentSpec>& global_options() {
  static const std::vector<ArgumentSpec> options{
      {.flags = {"--chip", "-c"},
       .dest = "chip",
       .choices = chip_choices(),
       .default_value = string("auto"),
       .env_var = "TOVASK_CHIP",
       .help = "Target chip type"},
      {.flags = {"--port", "-p"},
       .dest = "port",
       .action = ArgAction::append,
       .env_var = "TOVASK_PORT",
       .help = "Serial port device. Give it more than once, or as a pattern such as '/dev/ttyUSB*', to run the "
               "job on every board side by side"},
      // TOVASK_BAUD goes through arg_auto_int like a value given here, so "0x1C200" reads as 115200.
      {.flags = {"--baud", "-b"},
       .dest = "baud",
       .type = ValueType::auto_int,
       .default_value = ESP_ROM_BAUD,
       .env_var = "TOVASK_BAUD",
       .help = "Serial port baud rate used when flashing/reading"},
      {.flags = {"--before"},
       .dest = "before",
       .choices = {"default_reset", "no_reset", "no_reset_no_sync"},
       .default_value = string("default_reset"),
       .env_var = "TOVASK_BEFORE",
       .help = "What to do before connecting to the chip"},
      {.flags = {"--after", "-a"},
       .dest = "after",
       .choices = {"hard_reset", "soft_reset", "no_reset"},
       .default_value = string("hard_reset"),
       .env_var = "TOVASK_AFTER",
       .help = "What to do after tovask is finished (for monitor: before it starts, hard_reset or no_reset to "
               "attach to the running program)"},
      flag({"--no-stub"}, "no_stub",
           "Disable launching the flasher stub, only talk to ROM bootloader. Some features will not be available."),
      flag({"--trace", "-t"}, "trace", "Enable trace-level output of tovask interactions."),
      {.flags = {"--override-vddsdio"},
       .dest = "override_vddsdio",
       .arity = Arity::optional,
       .choices = override_vddsdio_choices(),
       .help = "Override ESP32 VDDSDIO internal voltage regulator (use with care)"},
      {.flags = {"--report"},
       .dest = "report",
       .help = "Append one JSON line per board and attempt to FILE: port, chip, MAC, flash id, images with "
               "their SHA-256, result, error and seconds",
       .metavar = "FILE"},
      {.flags = {"--retries"},
       .dest = "retries",
       .type = ValueType::decimal_int,
       .default_value = std::uint32_t{0},
       .help = "Try a board whose job failed up to N more times, from the connection on",
       .metavar = "N"},
      flag({"--watch"}, "watch",
           "Station mode: keep running and run the job once on every matching port that appears; Ctrl-C "
           "ends once the running jobs end, a second Ctrl-C stops them"),
  };
  // Built on the first call only, so the parser and the manual page read the same specs.
  return options;
}

// make_subcommands runs once; later calls return the same table.
const std::vector<SubcommandSpec>& subcommands() {
  static const std::vector<SubcommandSpec> table = make_subcommands();
  return table;
}

// Each call builds a new parser owned by the caller. The global options are added first, then the
// "operation" selector, then one sub-parser per subcommand with its arguments in table order. This
// matches the manual page's rule that global options come before the command.
std::unique_ptr<ArgumentParser> build_command_line_parser() {
  auto parser = std::make_unique<ArgumentParser>(
      PROGRAM_NAME, fmt::format("tovask v{} - ESP8266 ROM Bootloader Utility", ENGINE_VERSION));
  for (const auto& option : global_options()) parser->add_argument(option);
  parser->add_subcommand_selector("operation", "Run tovask {command} -h for additional help");
  for (const auto& sub : subcommands()) {
    ArgumentParser& sub_parser = parser->add_subcommand(sub.name, sub.help);
    for (const auto& argument : sub.arguments) sub_parser.add_argument(argument);
  }
  return parser;
}

}  // namespace tovask
