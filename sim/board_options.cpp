/*
 * Turns the board's command-line words into a BoardOptions and supplies its help text. Each known
 * option is a row of a table that pairs its name, whether it takes a value, and a function that
 * applies the value. parse_board_options matches every word against that table and collects the
 * pairs. It then applies all --chip choices before anything else, because the fuse and crystal
 * checks read the chosen family. Small parsers turn numbers, flash sizes and comma lists into
 * checked values, throwing std::invalid_argument that names the option, and the effective_ methods
 * fill in defaults that depend on other options.
 */
#include "sim/board_options.h"

#include "sim/flash_fault.h"

#include <bit>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "engine/common/number_text.h"

namespace tovask::sim {

namespace {

// Bounds for --flash-size in bytes, both inclusive: 256 << 10 is 262144 (256KB) and 16 << 20 is
// 16777216 (16MB).
constexpr std::size_t MIN_FLASH = 256u << 10;
constexpr std::size_t MAX_FLASH = 16u << 20;

// Every numeric option goes through here; the option name in `what` leads the error message, e.g.
// "--jedec-id: 'x' is not a number".
std::uint64_t parse_u64(std::string_view text, const std::string& what) {
  const std::optional<std::uint64_t> value = parse_hex_or_decimal(text);
  if (!value) throw std::invalid_argument(what + ": '" + std::string(text) + "' is not a number");
  return *value;
}

std::uint32_t parse_u32(std::string_view text, const std::string& what) {
  std::uint64_t value = parse_u64(text, what);
  // Values above 0xFFFFFFFF are refused rather than truncated, so 0x100000000 fails instead of
  // becoming 0.
  if (value > 0xFFFFFFFFu) throw std::invalid_argument(what + ": '" + std::string(text) + "' is larger than 32 bits");
  return static_cast<std::uint32_t>(value);
}

// Accepts a plain byte count or a number with a KB or MB suffix, matched case-sensitively: "4MB"
// is 4 * 2^20 = 4194304, and "512KB" gives 524288, which passes. "3MB" fails as not a power of
// two, and "128KB" fails as below the minimum.
std::size_t parse_flash_size(std::string_view text) {
  const std::string what = "--flash-size";
  std::size_t unit = 1;
  std::string_view digits = text;
  if (digits.ends_with("KB")) {
    unit = 1u << 10;
    digits.remove_suffix(2);
  } else if (digits.ends_with("MB")) {
    unit = 1u << 20;
    digits.remove_suffix(2);
  }
  // The suffix is stripped before parsing, so only the digits reach parse_u64, and a bare "4"
  // means 4 bytes, which fails the range check.
  std::uint64_t size = parse_u64(digits, what) * unit;
  // has_single_bit keeps the size a power of two, which effective_jedec_id relies on to get log2
  // from the trailing zero count.
  if (size < MIN_FLASH || size > MAX_FLASH || !std::has_single_bit(size))
    throw std::invalid_argument(what + ": '" + std::string(text) +
                                "' is not a power of two from 256KB to 16MB (e.g. 4MB)");
  return static_cast<std::size_t>(size);
}

// Splits at commas and parses each piece as a 32-bit number, then demands exactly `count` pieces:
// "1,2,3" with count 4 throws "takes 4 comma-separated words, got 3".
std::vector<std::uint32_t> parse_words(std::string_view text, std::size_t count, const std::string& what) {
  std::vector<std::uint32_t> words;
  std::size_t start = 0;
  for (;;) {
    // When no comma is left, find returns npos and comma - start is huge, which substr clamps to
    // the rest of the text, so the last piece is parsed before the loop stops. A trailing comma
    // leaves an empty last piece for parse_u32.
    std::size_t comma = text.find(',', start);
    words.push_back(parse_u32(text.substr(start, comma - start), what));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (words.size() != count)
    throw std::invalid_argument(what + " takes " + std::to_string(count) + " comma-separated words, got " +
                                std::to_string(words.size()));
  return words;
}

// "esp8266, esp32 or esp32c3": the families the board plays.
std::string chip_names() {
  std::string text;
  const std::vector<Chip>& chips = all_chips();
  // Puts ", " between names and " or " before the last one: three names give "a, b or c", and a
  // single name stands alone.
  for (std::size_t i = 0; i < chips.size(); ++i) {
    if (i > 0) text += i + 1 == chips.size() ? " or " : ", ";
    text += chip_profile(chips[i]).name;
  }
  return text;
}

// "esp32 or esp32c3": the families whose fuse words `option` sets.
std::string chips_with_fuse_option(std::string_view option) {
  // Collects the families whose profile uses `option` as its fuse option; with no match the text
  // is empty.
  std::vector<std::string_view> names;
  for (Chip chip : all_chips())
    if (chip_profile(chip).fuse_option == option) names.push_back(chip_profile(chip).name);
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

// --otp and --efuse: the chosen family's fuse words, as many as it has.
void set_fuses(BoardOptions& o, std::string_view option, std::string_view value) {
  // This runs after --chip has been applied, because parse_board_options orders it so, and the
  // check is against the final family. A family that uses the other fuse option gets an error
  // naming the families this option suits and the option it should use instead.
  const ChipProfile& profile = chip_profile(o.chip);
  if (profile.fuse_option != option)
    throw std::invalid_argument(std::string(option) + " applies to --chip " + chips_with_fuse_option(option) +
                                " (use " + std::string(profile.fuse_option) + " for " + std::string(profile.name) +
                                ")");
  // The word count is the length of the family's default fuse list, so a given list replaces the
  // defaults whole, and a later --otp or --efuse replaces an earlier one.
  o.fuses = parse_words(value, profile.default_fuses.size(), std::string(option));
}

// One row of the option table: apply receives the options being built and the value, which is
// empty for options that take none.
struct Option {
  const char* name;
  bool takes_value;
  std::function<void(BoardOptions&, std::string_view)> apply;
};

// Names are matched exactly, so each spelling, such as --help and -h, needs its own row.
const Option OPTIONS[] = {
    {"--chip", true,
     [](BoardOptions& o, std::string_view v) {
       const std::optional<Chip> chip = chip_named(v);
       if (!chip) throw std::invalid_argument("--chip: '" + std::string(v) + "' is not " + chip_names());
       // Repeated --chip options are applied in command-line order, so the last one wins.
       o.chip = *chip;
     }},
    {"--flash", true, [](BoardOptions& o, std::string_view v) { o.flash_path = std::string(v); }},
    {"--flash-size", true, [](BoardOptions& o, std::string_view v) { o.flash_size = parse_flash_size(v); }},
    {"--jedec-id", true,
     [](BoardOptions& o, std::string_view v) {
       std::uint32_t id = parse_u32(v, "--jedec-id");
       // JEDEC ids are three bytes, so anything above 0xFFFFFF is refused after the 32-bit check.
       if (id > 0xFFFFFF) throw std::invalid_argument("--jedec-id: '" + std::string(v) + "' is larger than 24 bits");
       o.jedec_id = id;
     }},
    {"--otp", true, [](BoardOptions& o, std::string_view v) { set_fuses(o, "--otp", v); }},
    {"--efuse", true, [](BoardOptions& o, std::string_view v) { set_fuses(o, "--efuse", v); }},
    {"--pace", false, [](BoardOptions& o, std::string_view) { o.pace = true; }},
    {"--no-baud-check", false, [](BoardOptions& o, std::string_view) { o.baud_check = false; }},
    {"--silent", false, [](BoardOptions& o, std::string_view) { o.silent = true; }},
    {"--link", true, [](BoardOptions& o, std::string_view v) { o.link_path = std::string(v); }},
    {"--host-stub", false, [](BoardOptions& o, std::string_view) { o.host_stub = true; }},
    {"--boot", false, [](BoardOptions& o, std::string_view) { o.boot = true; }},
    {"--xtal", true,
     [](BoardOptions& o, std::string_view v) {
       // Only the spellings "26" and "40" are taken; the value is stored before the check below so
       // that the check can read it.
       if (v == "26") o.xtal_mhz = 26;
       else if (v == "40") o.xtal_mhz = 40;
       else throw std::invalid_argument("--xtal: '" + std::string(v) + "' is not 26 or 40 (MHz)");
       const CoreModel& core = chip_profile(o.chip).core;
       // A family with a fixed crystal accepts only its default. This needs o.chip already set,
       // which the --chip-first pass ensures.
       if (core.crystal_fixed && *o.xtal_mhz != core.default_xtal_mhz)
         throw std::invalid_argument("--xtal: an " + std::string(chip_profile(o.chip).name) + " runs from a " +
                                     std::to_string(core.default_xtal_mhz) + " MHz crystal only");
     }},
    {"--fault", true,
     [](BoardOptions& o, std::string_view v) {
       // parse_flash_fault is offered each SPEC first and collects flash-fail addresses into
       // failing_flash; any SPEC it does not take goes to add_fault for the fault plan.
       if (!parse_flash_fault(v, o.failing_flash)) add_fault(o.faults, v);
     }},
    {"--stub-fault", true, [](BoardOptions& o, std::string_view v) { o.stub_fault = parse_stub_fault(v); }},
    {"--log", true, [](BoardOptions& o, std::string_view v) { o.log_path = std::string(v); }},
    {"--help", false, [](BoardOptions& o, std::string_view) { o.help = true; }},
    {"-h", false, [](BoardOptions& o, std::string_view) { o.help = true; }},
};

}  // namespace

// For the default 4MB, which is 1 << 22, countr_zero gives 22 = 0x16, and the result is 0xEF |
// 0x4000 | 0x160000 = 0x1640EF, as the help text states.
std::uint32_t BoardOptions::effective_jedec_id() const {
  if (jedec_id) return *jedec_id;
  // countr_zero equals log2 only because flash_size is a power of two.
  auto capacity = static_cast<std::uint32_t>(std::countr_zero(flash_size));
  return 0xEF | (0x40 << 8) | (capacity << 16);
}

// Words that were given win; otherwise the chosen family's defaults are returned, so the answer
// depends on the chip already being settled.
std::vector<std::uint32_t> BoardOptions::effective_fuses() const {
  return fuses ? *fuses : chip_profile(chip).default_fuses;
}

BoardOptions parse_board_options(const std::vector<std::string>& args) {
  BoardOptions options;
  // --chip first, so --otp and --efuse can be checked against it whatever the order.
  std::vector<std::pair<const Option*, std::string>> chosen;
  // Each word is either "--name=value" or a bare name, whose value, if it takes one, is the next
  // word.
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // The name runs up to the first '='. Without '=', find returns npos and the whole word is the
    // name. Only the first '=' splits, so a value may itself contain '='.
    std::string_view name = arg.substr(0, arg.find('='));
    const Option* option = nullptr;
    for (const auto& o : OPTIONS)
      if (name == o.name) option = &o;
    // Anything not in the table, including a stray positional word, is rejected here.
    if (!option) throw std::invalid_argument("unknown option '" + std::string(arg) + "'");
    std::string value;
    if (name.size() < arg.size()) {
      // A flag written with "=value" is an error, not a flag whose value is ignored.
      if (!option->takes_value) throw std::invalid_argument(std::string(name) + " takes no value");
      value = std::string(arg.substr(name.size() + 1));
    } else if (option->takes_value) {
      // A value-taking option in the last word has nothing left to consume.
      if (i + 1 >= args.size()) throw std::invalid_argument(std::string(name) + " needs a value");
      // ++i consumes the value word so the loop does not read it as an option.
      value = args[++i];
    }
    chosen.emplace_back(option, value);
  }
  // There are two passes over the collected pairs: first every --chip, then the rest in their
  // original order. So "--efuse ... --chip esp32" checks the fuse words against esp32 and not
  // against the default esp8266.
  for (const auto& [option, value] : chosen)
    if (std::string_view(option->name) == "--chip") option->apply(options, value);
  for (const auto& [option, value] : chosen)
    if (std::string_view(option->name) != "--chip") option->apply(options, value);
  // --help only sets a flag here; the options are returned as parsed.
  return options;
}

// The help text is one raw string literal; the defaults it states (4MB flash, 0x1640EF) follow
// from the code above.
std::string board_usage() {
  return R"(Usage: tovask-board [options]

A simulated ESP8266, ESP32 or ESP32-C3 board behind a pseudo-terminal. Prints the terminal's path
as its first line, then plays the chip's serial ROM loader (and, once a program has been
loaded into RAM and started, the tovask flasher stub) until stopped with Ctrl-C or SIGTERM.
Closing the port on the host side resets the board into its ROM loader at 115200 baud.
A reset into run mode (the ROM's or the stub's run command, a program's software reset,
--boot) does what the chip's ROM does: it boots the image in flash (ESP8266 and ESP32-C3: at
0x0, ESP32: at 0x1000) and prints what it loads, or why it cannot, at the ROM's boot rate (115200 scaled
by crystal/40: 74880 baud with a 26 MHz crystal).

Options:
  --chip esp8266|esp32|esp32c3
                         chip family to play (default esp8266)
  --flash FILE           flash image file kept across runs; created or extended with 0xFF
                         to the flash size; every change is on disk before it is answered
                         (default: flash in memory only, erased)
  --flash-size SIZE      flash size, a power of two from 256KB to 16MB (default 4MB)
  --jedec-id ID          24-bit JEDEC id the flash answers, manufacturer in the low byte
                         (default 0xEF with type 0x40 and capacity log2(size): 0x1640EF for 4MB)
  --otp W0,W1,W2,W3      ESP8266 OTP words at 0x3FF00050..5C
                         (default 0xC3000000,0x0000A1B2,0,0: ESP8266EX, MAC 18:fe:34:a1:b2:c3)
  --efuse W0,...,W6      ESP32 eFuse words 0..6 at 0x6001A000 + 4n (default gives
                         ESP32D0WDQ6 revision 1, dual core, BT, MAC 24:0a:c4:a1:b2:c3)
  --efuse W0,...,W5      ESP32-C3 eFuse words RD_MAC_SPI_SYS_0..5 at 0x60008844 + 4n
                         (default 0x18A1B2C3,0x3485,0,0x100000,0,0: ESP32-C3 (QFN32)
                         revision v0.4, MAC 34:85:18:a1:b2:c3)
  --pace                 pace all traffic at the link's current baud rate (10 bits per byte)
                         and take realistic flash erase and program times, for benchmarks
  --no-baud-check        accept bytes whatever baud rate the host has set on the terminal
                         (by default bytes sent at a rate other than the board's are lost,
                         as on a real link; the ROM loader adopts the host's rate on SYNC)
  --silent               never answer anything (a board that is dead or not in its loader)
  --link PATH            also reach the board as PATH: a symbolic link to its terminal, made
                         at start (an existing link there is replaced) and removed at the end,
                         e.g. --link /tmp/boards/a for tovask --port '/tmp/boards/*'
  --xtal 26|40           crystal in MHz (clocks of the started program; default: esp8266 26,
                         esp32 and esp32c3 40; the esp32c3 takes 40 only)
  --boot                 a host opening the port resets the board into run mode, as a serial
                         monitor's reset does: it boots from flash. A flasher's SYNC, while
                         the booted program runs, stands for its reset into the ROM loader
                         (a pseudo-terminal carries no reset lines)
  --host-stub            play a started program as the stub core built for this machine
                         instead of executing its machine code (host-side tests only)
  --fault SPEC           inject a fault; may be repeated. SPEC is one of
                           drop-answer:N      lose the Nth frame the board sends (from 1)
                           corrupt:N[@OFFSET] invert one byte of the Nth frame sent: the first
                                              status byte, or the byte at OFFSET of the packet
                           silent-after:N     stop answering for good after N received bytes
                           fail:OPCODE        answer every request with that opcode with a
                                              failure (error code 0x06)
                           drop-answer-op:OPCODE[:N]  lose the Nth frame sent after requests
                                              with that opcode (N from 1, default 1)
                           corrupt-op:OPCODE[:N][@OFFSET]  as corrupt, for that frame
                           silent-op:OPCODE[:N]  fall silent for good at the Nth request with
                                              that opcode, without carrying it out
                           vanish-op:OPCODE[:N]  end the board at the Nth request with that
                                              opcode: the port vanishes under the host
                           flash-fail:ADDRESS  an erase or program touching ADDRESS does not
                                              happen; the ROM's flash functions fail on it,
                                              a command the controller sends is lost
  --stub-fault KIND      every program the ROM loader starts fails to come up as the stub;
                         a reset brings back a working ROM loader. KIND is one of
                           never-greets       it runs, but nothing it sends reaches the host
                           crashes-at-entry   its first instruction is illegal: the chip crashes
                           garbled-greeting   its first frame arrives with the last byte changed
                           mute-after-greeting  its first frame arrives, nothing after it
  --log FILE             write one JSON object per line for every command received, e.g.
                         {"t":0.512,"mode":"rom","op":"0x0a","len":4,"addr":1610612856,"status":0}
                         and board events such as {"t":3.2,"event":"reset"}
  -h, --help             show this text
)";
}

}  // namespace tovask::sim
