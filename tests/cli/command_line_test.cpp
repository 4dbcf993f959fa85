// The command line end to end through parse_command_line: records for good command lines,
// usage errors for bad ones, help requests, environment defaults and file ownership.

#include "engine/cli/command_line.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "cli_test_support.h"
#include "engine/cli/option_tables.h"

namespace tovask {
namespace {

using testing::CapturedOutput;
using testing::describe;
using testing::env_of;
using testing::no_env;
using testing::TempDir;

// The search resumes after the inserted text, so a replacement that contains from is not expanded
// again.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

class CommandLine : public ::testing::Test {
 protected:
  // Files of 4096, 10 and 5000 bytes: a.bin fills exactly the first 0x1000 bytes, while c.bin runs
  // past 0x1000, which the overlap cases depend on.
  void SetUp() override {
    dir_.file("a.bin", std::string(4096, 'a'));
    dir_.file("b.bin", std::string(10, 'b'));
    dir_.file("c.bin", std::string(5000, 'c'));
  }
  // "{dir}" in a word stands for the scratch directory holding a.bin, b.bin and c.bin.
  std::vector<std::string> words(const std::vector<std::string>& raw) const {
    std::vector<std::string> out;
    for (const auto& w : raw) out.push_back(in_dir(w));
    return out;
  }
  // in_dir is also applied to expected messages, so error texts can name files through the same
  // placeholder.
  std::string in_dir(const std::string& text) const { return replace_all(text, "{dir}", dir_.root().string()); }

  // The environment defaults to an empty lookup, so a case sees only the variables it lists.
  ParsedArgs parse(const std::vector<std::string>& raw, const Environment& env = no_env()) const {
    return parse_command_line(words(raw), env);
  }
  // Returns the caught UsageError for inspection; if parsing succeeds it records a test failure
  // and returns an empty error so the calling loop can go on.
  UsageError usage_error(const std::vector<std::string>& raw, const Environment& env = no_env()) const {
    try {
      parse(raw, env);
    } catch (const UsageError& e) {
      return e;
    }
    ADD_FAILURE() << "no usage error for: " << ::testing::PrintToString(raw);
    return UsageError("", "", "");
  }

  TempDir dir_;
};

// One good command line, the environment it runs with, and the fields to check; fields not named
// in expected are not checked.
struct RecordCase {
  const char* name;
  std::vector<std::string> words;
  std::map<std::string, std::string> env;
  std::map<std::string, std::string> expected;  // a subset of describe()
};

// The pins of "-sc 6,17,8,11,16" (CLK,Q,D,HD,CS) packed into 6-bit slots: CLK 6 in bits 0-5, Q 17
// from bit 6, D 8 from bit 12, CS 16 from bit 18, HD 11 from bit 24, giving 188777542.
const std::uint32_t PACKED_PINS = 11u << 24 | 16u << 18 | 8u << 12 | 17u << 6 | 6u;

// Several cases turn on a short flag meaning one thing before the subcommand and another after it
// (-p, -a, -e). Others cover abbreviated long options ("--bau" with 0x2580, which is 9600), values
// attached to short options, "Spi" and "hspi" read as connections 0 and 1, environment defaults
// stored unchecked, and a command-line value that stops the environment's value from being read at
// all, so the invalid TOVASK_BAUD "fast" causes no error there.
const RecordCase RECORD_CASES[] = {
    {"defaults",
     {"version"},
     {},
     {{"chip", "auto"}, {"port", "<unset>"}, {"baud", "115200"}, {"before", "default_reset"},
      {"after", "hard_reset"}, {"no_stub", "false"}, {"trace", "false"}, {"override_vddsdio", "<unset>"},
      {"operation", "version"}}},
    {"-p is the port before the subcommand and no-progress after write_flash",
     {"-p", "COM3", "write_flash", "-p", "0", "{dir}/a.bin"},
     {},
     {{"port", "COM3"}, {"no_progress", "true"}, {"addr_filename", "[0:a.bin]"}, {"flash_size", "detect"},
      {"flash_mode", "keep"}, {"flash_freq", "keep"}, {"compress", "<unset>"}, {"no_compress", "false"},
      {"erase_all", "false"}, {"verify", "false"}, {"spi_connection", "<unset>"}}},
    {"-p after read_flash is no-progress too",
     {"read_flash", "-p", "0", "0x100", "out.bin"},
     {},
     {{"port", "<unset>"}, {"no_progress", "true"}, {"address", "0"}, {"size", "256"}, {"filename", "out.bin"}}},
    {"-a is after before the subcommand and segaddr after make_image; lists collect",
     {"-a", "no_reset", "make_image", "-a", "0x40100000", "-f", "seg0.bin", "-a", "16", "-f", "seg1.bin", "-e",
      "0x40100004", "out.bin"},
     {},
     {{"after", "no_reset"}, {"segaddr", "[1074790400,16]"}, {"segfile", "[seg0.bin,seg1.bin]"},
      {"entrypoint", "1074790404"}, {"output", "out.bin"}}},
    {"make_image without segments leaves the lists unset",
     {"make_image", "out.bin"},
     {},
     {{"segaddr", "<unset>"}, {"segfile", "<unset>"}, {"entrypoint", "0"}}},
    {"-e is the image version after elf2image; image-set defaults",
     {"elf2image", "-e", "2", "-o", "out", "app.elf"},
     {},
     {{"version", "2"}, {"output", "out"}, {"input", "app.elf"}, {"flash_size", "1MB"}, {"flash_mode", "qio"},
      {"flash_freq", "40m"}, {"secure_pad", "false"}, {"elf_sha256_offset", "<unset>"}}},
    {"-e is erase-all after write_flash",
     {"write_flash", "-e", "0x1000", "{dir}/a.bin"},
     {},
     {{"erase_all", "true"}, {"addr_filename", "[4096:a.bin]"}}},
    {"long forms, '=' values and abbreviations",
     {"--chip=esp32", "--bau", "0x2580", "--before", "no_reset_no_sync", "--no-stub", "-t", "read_flash", "--spi",
      "hspi", "0", "0x1000", "out.bin"},
     {},
     {{"chip", "esp32"}, {"baud", "9600"}, {"before", "no_reset_no_sync"}, {"no_stub", "true"}, {"trace", "true"},
      {"spi_connection", "1"}, {"size", "4096"}}},
    {"attached short values and a cluster of short options",
     {"-b921600", "-tcesp8266", "version"},
     {},
     {{"baud", "921600"}, {"trace", "true"}, {"chip", "esp8266"}}},
    {"-fs, -fm, -ff and -sc are whole short options",
     {"write_flash", "-fs", "4MB", "-fm", "dio", "-ff", "80m", "-sc", "6,17,8,11,16", "0", "{dir}/a.bin"},
     {},
     {{"flash_size", "4MB"}, {"flash_mode", "dio"}, {"flash_freq", "80m"},
      {"spi_connection", std::to_string(PACKED_PINS)}}},
    {"SPI connection by name, any letter case",
     {"flash_id", "-sc", "Spi"},
     {},
     {{"spi_connection", "0"}}},
    {"status bytes default and value",
     {"write_flash_status", "--non-volatile", "0x200"},
     {},
     {{"non_volatile", "true"}, {"bytes", "2"}, {"value", "512"}, {"spi_connection", "<unset>"}}},
    {"status bytes given in decimal",
     {"read_flash_status", "--bytes", "03"},
     {},
     {{"bytes", "3"}}},
    {"verify_flash accepts detect and a diff choice",
     {"verify_flash", "--diff", "yes", "-fs", "detect", "0x1000", "{dir}/a.bin"},
     {},
     {{"diff", "yes"}, {"flash_size", "detect"}, {"addr_filename", "[4096:a.bin]"}}},
    {"numbers in every base",
     {"write_mem", "0b101", "00", " 0o17 "},
     {},
     {{"address", "5"}, {"value", "0"}, {"mask", "15"}}},
    {"the largest 32-bit number",
     {"read_mem", "0xffffffff"},
     {},
     {{"address", "4294967295"}}},
    {"pairs are stored in the order given, not in address order",
     {"write_flash", "0x2000", "{dir}/b.bin", "0", "{dir}/a.bin"},
     {},
     {{"addr_filename", "[8192:b.bin,0:a.bin]"}}},
    {"files whose sectors meet without sharing one",
     {"write_flash", "0", "{dir}/a.bin", "0x1000", "{dir}/b.bin"},
     {},
     {{"addr_filename", "[0:a.bin,4096:b.bin]"}}},
    {"-- ends the options",
     {"read_flash", "--", "0", "16", "-p"},
     {},
     {{"filename", "-p"}, {"no_progress", "false"}}},
    {"--override-vddsdio with a value",
     {"--override-vddsdio", "1.9V", "version"},
     {},
     {{"override_vddsdio", "1.9V"}, {"operation", "version"}}},
    {"--override-vddsdio without a value stays unset and leaves the subcommand alone",
     {"--override-vddsdio", "version"},
     {},
     {{"override_vddsdio", "<unset>"}, {"operation", "version"}}},
    {"--override-vddsdio followed by another option",
     {"--override-vddsdio", "--trace", "version"},
     {},
     {{"override_vddsdio", "<unset>"}, {"trace", "true"}}},
    {"--compress alone",
     {"write_flash", "-z", "0", "{dir}/a.bin"},
     {},
     {{"compress", "true"}, {"no_compress", "false"}}},
    {"--no-compress alone",
     {"write_flash", "--no-compress", "0", "{dir}/a.bin"},
     {},
     {{"compress", "<unset>"}, {"no_compress", "true"}}},
    {"no subcommand",
     {"-p", "COM3"},
     {},
     {{"port", "COM3"}, {"operation", "<unset>"}}},
    {"TOVASK_BAUD in hexadecimal",
     {"version"},
     {{"TOVASK_BAUD", "0x1C200"}},
     {{"baud", "115200"}}},
    {"TOVASK_BAUD in another base than the default",
     {"version"},
     {{"TOVASK_BAUD", "0o22600"}},
     {{"baud", "9600"}}},
    {"environment defaults are stored as they are",
     {"write_flash", "0", "{dir}/a.bin"},
     {{"TOVASK_CHIP", "esp99"},
      {"TOVASK_PORT", "/dev/ttyX"},
      {"TOVASK_BEFORE", "whenever"},
      {"TOVASK_AFTER", "later"},
      {"TOVASK_FF", "99m"},
      {"TOVASK_FM", "fast"},
      {"TOVASK_FS", "4m"}},
     {{"chip", "esp99"}, {"port", "/dev/ttyX"}, {"before", "whenever"}, {"after", "later"}, {"flash_freq", "99m"},
      {"flash_mode", "fast"}, {"flash_size", "4m"}}},
    {"the environment's flash size reaches elf2image unchecked",
     {"elf2image", "app.elf"},
     {{"TOVASK_FS", "detect"}, {"TOVASK_FM", "dout"}},
     {{"flash_size", "detect"}, {"flash_mode", "dout"}}},
    {"monitor defaults: 115200 baud, no duration, a hard reset",
     {"-p", "/dev/ttyUSB0", "monitor"},
     {},
     {{"port", "/dev/ttyUSB0"}, {"monitor_baud", "115200"}, {"duration", "<unset>"}, {"no_input", "false"},
      {"after", "hard_reset"}}},
    {"monitor for a front end: no input, until stopped",
     {"-p", "/dev/ttyUSB0", "monitor", "--no-input"},
     {},
     {{"no_input", "true"}, {"duration", "<unset>"}}},
    {"monitor at the ESP8266 ROM's rate for a while, attached without reset",
     {"-a", "no_reset", "--port", "rfc2217://board:4000", "monitor", "--monitor-baud", "74880", "--duration", "2.5"},
     {},
     {{"port", "rfc2217://board:4000"}, {"monitor_baud", "74880"}, {"duration", "2.5"}, {"after", "no_reset"}}},
    {"the command line wins over the environment, whose value is then not even read",
     {"--chip", "esp8266", "-b", "9600", "version"},
     {{"TOVASK_CHIP", "esp32"}, {"TOVASK_BAUD", "fast"}},
     {{"chip", "esp8266"}, {"baud", "9600"}}},
};

// Each case runs under its own trace and captured output, so a failure names the case and warnings
// printed while parsing stay out of the test log.
TEST_F(CommandLine, RecordsOfGoodCommandLines) {
  for (const auto& c : RECORD_CASES) {
    SCOPED_TRACE(c.name);
    CapturedOutput out;
    const ParsedArgs args = parse(c.words, env_of(c.env));
    const auto fields = describe(args);
    for (const auto& [name, value] : c.expected) {
      // A missing field ends the whole test, not just this case, since ASSERT returns from the
      // test body.
      ASSERT_TRUE(fields.contains(name)) << "missing field " << name;
      EXPECT_EQ(fields.at(name), value) << "field " << name;
    }
  }
}

// field_names lists only the chosen subcommand's fields, in alphabetical order; run and version
// have none.
TEST_F(CommandLine, RecordHoldsTheChosenSubcommandsFieldsOnly) {
  const std::map<std::string, std::vector<std::string>> cases{
      {"read_mem 0x10",
       {"address"}},
      {"run", {}},
      {"version", {}},
      {"monitor", {"duration", "monitor_baud", "no_input"}},
      {"flash_id", {"spi_connection"}},
      {"write_flash 0 {dir}/a.bin",
       {"addr_filename", "compress", "erase_all", "flash_freq", "flash_mode", "flash_size", "no_compress",
        "no_progress", "skip_unchanged", "spi_connection", "verify"}},
      {"elf2image x.elf",
       {"elf_sha256_offset", "flash_freq", "flash_mode", "flash_size", "input", "output", "secure_pad",
        "spi_connection", "version"}},
  };
  for (const auto& [line, expected] : cases) {
    SCOPED_TRACE(line);
    std::vector<std::string> split;
    // Splits on single spaces; on the last word end is npos, substr takes the rest and the loop
    // condition then stops.
    for (std::size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
      end = line.find(' ', start);
      split.push_back(line.substr(start, end - start));
    }
    const ParsedArgs args = parse(split);
    EXPECT_EQ(args.field_names(), expected);
  }
  const ParsedArgs read_flash = parse({"read_flash", "0", "16", "out.bin"});
  EXPECT_FALSE(read_flash.has("flash_size"));
  EXPECT_FALSE(read_flash.has("addr_filename"));
  // has reports whether the subcommand has the field at all, not whether a value was given:
  // read_flash has spi_connection but leaves it unset.
  EXPECT_TRUE(read_flash.has("spi_connection"));
  EXPECT_FALSE(read_flash.spi_connection);
  EXPECT_FALSE(read_flash.flash_size);
}

// One bad command line with its environment; prog is what the usage line and the "error:" line
// must name, the program alone or followed by the subcommand.
struct ErrorCase {
  std::vector<std::string> words;
  std::map<std::string, std::string> env;
  const char* prog;
  std::string message;  // a trailing "..." compares only the beginning
};

// Errors tied to an argument carry its display name. Range errors come from numbers that parse but
// leave 0..0xffffffff, while "010" and "12abc" do not parse. --bytes takes decimal 1 to 3 only.
// elf2image refuses the size "detect" that write_flash accepts. Overlaps are caught between files:
// b.bin at 0x800 lies inside a.bin's 4096 bytes at 0, and c.bin's 5000 bytes at 0 reach the sector
// b.bin starts at 0x1000. An error from an environment variable names that variable.
const ErrorCase ERROR_CASES[] = {
    {{"bogus"}, {}, "tovask", "argument operation: invalid choice: 'bogus' (choose from 'load_ram', 'dump_mem', ..."},
    {{"--chip", "esp99", "version"},
     {},
     "tovask",
     "argument --chip/-c: invalid choice: 'esp99' (choose from 'auto', 'esp8266', 'esp32', 'esp32c3')"},
    {{"--override-vddsdio", "1.7V", "version"},
     {},
     "tovask",
     "argument --override-vddsdio: invalid choice: '1.7V' (choose from '1.8V', '1.9V', 'OFF')"},
    {{"--before", "no_sync", "version"}, {}, "tovask", "argument --before: invalid choice: 'no_sync' ..."},
    {{"read_mem"}, {}, "tovask read_mem", "the following arguments are required: address"},
    {{"dump_mem", "0"}, {}, "tovask dump_mem", "the following arguments are required: size, filename"},
    {{"write_flash"}, {}, "tovask write_flash", "the following arguments are required: <address> <filename>"},
    {{"read_mem", "-1"}, {}, "tovask read_mem", "argument address: value '-1' is outside the range 0 to 0xffffffff"},
    {{"read_mem", "0x100000000"},
     {},
     "tovask read_mem",
     "argument address: value '0x100000000' is outside the range 0 to 0xffffffff"},
    {{"write_mem", "0", "1", "-0x10"},
     {},
     "tovask write_mem",
     "argument mask: value '-0x10' is outside the range 0 to 0xffffffff"},
    {{"erase_region", "0", "99999999999999999999999"},
     {},
     "tovask erase_region",
     "argument size: value '99999999999999999999999' is outside the range 0 to 0xffffffff"},
    {{"-b", "-5", "version"}, {}, "tovask", "argument --baud/-b: value '-5' is outside the range 0 to 0xffffffff"},
    {{"-b", "4294967296", "version"},
     {},
     "tovask",
     "argument --baud/-b: value '4294967296' is outside the range 0 to 0xffffffff"},
    {{"make_image", "-a", "-1", "out"},
     {},
     "tovask make_image",
     "argument --segaddr/-a: value '-1' is outside the range 0 to 0xffffffff"},
    {{"read_mem", "010"}, {}, "tovask read_mem", "argument address: invalid arg_auto_int value: '010'"},
    {{"read_mem", "12abc"}, {}, "tovask read_mem", "argument address: invalid arg_auto_int value: '12abc'"},
    {{"read_flash_status", "--bytes", "4"},
     {},
     "tovask read_flash_status",
     "argument --bytes: invalid choice: 4 (choose from 1, 2, 3)"},
    {{"read_flash_status", "--bytes", "-1"},
     {},
     "tovask read_flash_status",
     "argument --bytes: invalid choice: -1 (choose from 1, 2, 3)"},
    {{"read_flash_status", "--bytes", "0x2"}, {}, "tovask read_flash_status", "argument --bytes: invalid int value: '0x2'"},
    {{"verify_flash", "--diff", "maybe", "0", "{dir}/a.bin"},
     {},
     "tovask verify_flash",
     "argument --diff/-d: invalid choice: 'maybe' (choose from 'no', 'yes')"},
    {{"write_flash", "-z", "-u", "0", "{dir}/a.bin"},
     {},
     "tovask write_flash",
     "argument --no-compress/-u: not allowed with argument --compress/-z"},
    {{"write_flash", "--no-compress", "--compress", "0", "{dir}/a.bin"},
     {},
     "tovask write_flash",
     "argument --compress/-z: not allowed with argument --no-compress/-u"},
    {{"write_flash", "-fs", "4mb", "0", "{dir}/a.bin"},
     {},
     "tovask write_flash",
     "argument --flash_size/-fs: 4mb is not a known flash size. Known sizes: 256KB, 512KB, 1MB, 2MB, 4MB, 2MB-c1, "
     "4MB-c1, 8MB, 16MB, detect"},
    {{"elf2image", "-fs", "detect", "app.elf"},
     {},
     "tovask elf2image",
     "argument --flash_size/-fs: detect is not a known flash size. Known sizes: 256KB, 512KB, 1MB, 2MB, 4MB, "
     "2MB-c1, 4MB-c1, 8MB, 16MB"},
    {{"write_flash", "-fm", "fast", "0", "{dir}/a.bin"}, {}, "tovask write_flash", "argument --flash_mode/-fm: invalid choice: 'fast' ..."},
    {{"elf2image", "-ff", "keep", "app.elf"}, {}, "tovask elf2image", "argument --flash_freq/-ff: invalid choice: 'keep' (choose from '40m', '26m', '20m', '80m')"},
    {{"flash_id", "-sc", "6,17,8,11"},
     {},
     "tovask flash_id",
     "argument --spi-connection/-sc: 6,17,8,11 is not a valid list of comma-separate pin numbers. Must be 5 "
     "numbers - CLK,Q,D,HD,CS."},
    {{"erase_flash", "-sc", "6,x,8,11,16"},
     {},
     "tovask erase_flash",
     "argument --spi-connection/-sc: ['6', 'x', '8', '11', '16'] is not a valid argument. All pins must be numeric "
     "values"},
    {{"flash_id", "-sc", "6,34,8,11,16"},
     {},
     "tovask flash_id",
     "argument --spi-connection/-sc: Pin numbers must be in the range 0-33."},
    {{"flash_id", "-sc", "6,-1,8,11,16"},
     {},
     "tovask flash_id",
     "argument --spi-connection/-sc: Pin numbers must be in the range 0-33."},
    {{"flash_id", "-sc", "VSPI"},
     {},
     "tovask flash_id",
     "argument --spi-connection/-sc: VSPI is not a valid spi-connection value. Values are SPI, HSPI, or a sequence "
     "of 5 pin numbers CLK,Q,D,HD,CS)."},
    {{"write_flash", "0", "{dir}/a.bin", "0x800", "{dir}/b.bin"},
     {},
     "tovask write_flash",
     "argument <address> <filename>: Detected overlap at address: 0x800 for file: {dir}/b.bin"},
    {{"write_flash", "0x1000", "{dir}/b.bin", "0", "{dir}/c.bin"},
     {},
     "tovask write_flash",
     "argument <address> <filename>: Detected overlap at address: 0x1000 for file: {dir}/b.bin"},
    {{"verify_flash", "0", "{dir}/missing.bin"},
     {},
     "tovask verify_flash",
     "argument <address> <filename>: No such file or directory: '{dir}/missing.bin'"},
    {{"write_flash", "0", "{dir}"}, {}, "tovask write_flash", "argument <address> <filename>: Is a directory: '{dir}'"},
    {{"write_flash", "zero", "{dir}/a.bin"},
     {},
     "tovask write_flash",
     "argument <address> <filename>: Address \"zero\" must be a number"},
    {{"write_flash", "-0x1000", "{dir}/a.bin"},
     {},
     "tovask write_flash",
     "argument <address> <filename>: value '-0x1000' is outside the range 0 to 0xffffffff"},
    {{"write_flash", "0", "{dir}/a.bin", "0x1000"},
     {},
     "tovask write_flash",
     "argument <address> <filename>: Must be pairs of an address and the binary filename to write there"},
    {{"--port"}, {}, "tovask", "argument --port/-p: expected one argument"},
    {{"monitor", "--duration", "0"},
     {},
     "tovask monitor",
     "argument --duration: '0' is not a duration: give the seconds as a number above 0 and at most 31536000 (a "
     "year), e.g. 10 or 0.5"},
    {{"monitor", "--duration", "-1"}, {}, "tovask monitor", "argument --duration: '-1' is not a duration: ..."},
    {{"monitor", "--duration", "10s"}, {}, "tovask monitor", "argument --duration: '10s' is not a duration: ..."},
    {{"monitor", "--duration", "1e3"}, {}, "tovask monitor", "argument --duration: '1e3' is not a duration: ..."},
    {{"monitor", "--duration", "nan"}, {}, "tovask monitor", "argument --duration: 'nan' is not a duration: ..."},
    {{"monitor", "--duration", "31536001"}, {}, "tovask monitor", "argument --duration: '31536001' is not a duration: ..."},
    {{"monitor", "--duration", ""}, {}, "tovask monitor", "argument --duration: '' is not a duration: ..."},
    {{"monitor", "--monitor-baud", "fast"}, {}, "tovask monitor", "argument --monitor-baud: invalid arg_auto_int value: 'fast'"},
    {{"monitor", "--baud", "9600"}, {}, "tovask monitor", "unrecognized arguments: --baud 9600"},
    {{"make_image", "out", "-f"}, {}, "tovask make_image", "argument --segfile/-f: expected one argument"},
    {{"--no-stub=1", "version"}, {}, "tovask", "argument --no-stub: ignored explicit argument '1'"},
    {{"-tx", "version"}, {}, "tovask", "argument --trace/-t: ignored explicit argument 'x'"},
    {{"write_flash", "--no", "0", "{dir}/a.bin"},
     {},
     "tovask write_flash",
     "ambiguous option: --no could match --no-progress, --no-compress"},
    {{"write_flash", "-f", "4MB", "0", "{dir}/a.bin"}, {}, "tovask write_flash", "ambiguous option: -f could match -ff, -fm, -fs"},
    {{"-x", "version"}, {}, "tovask", "unrecognized arguments: -x"},
    {{"version", "extra", "--more"}, {}, "tovask version", "unrecognized arguments: --more extra"},
    {{"version", "--baud", "9600"}, {}, "tovask version", "unrecognized arguments: --baud 9600"},
    {{"version"},
     {{"TOVASK_BAUD", "fast"}},
     "tovask",
     "argument --baud/-b: invalid arg_auto_int value: 'fast' (from environment variable TOVASK_BAUD)"},
    {{"version"},
     {{"TOVASK_BAUD", "-9600"}},
     "tovask",
     "argument --baud/-b: value '-9600' is outside the range 0 to 0xffffffff (from environment variable TOVASK_BAUD)"},
};

// Every usage error has status 2 and goes to the error stream; its text begins with a usage line
// for the program and ends with "prog: error: " followed by the message.
TEST_F(CommandLine, UsageErrorsNameWhatWasWrong) {
  for (const auto& c : ERROR_CASES) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    CapturedOutput out;
    const UsageError e = usage_error(c.words, env_of(c.env));
    EXPECT_EQ(e.status(), 2);
    EXPECT_EQ(e.stream(), ExitStream::error);
    const std::string expected = in_dir(c.message);
    // A trailing "..." is cut off and only the start of the message is compared, for messages
    // whose long lists of choices the case leaves out.
    if (expected.ends_with("...")) {
      EXPECT_TRUE(e.message().starts_with(expected.substr(0, expected.size() - 3))) << e.message();
    } else {
      EXPECT_EQ(e.message(), expected);
    }
    const std::string usage_line = std::string("usage: ") + c.prog + " ";
    EXPECT_TRUE(e.text().starts_with(usage_line)) << e.text();
    EXPECT_TRUE(e.text().ends_with(std::string("\n") + c.prog + ": error: " + e.message() + "\n")) << e.text();
  }
}

// A usage error leaves the output stream empty, for both a missing argument and a clash of two
// options.
TEST_F(CommandLine, UsageErrorPrintsNothingOnTheOutputStream) {
  CapturedOutput out;
  usage_error({"read_mem"});
  usage_error({"write_flash", "-z", "-u", "0", "{dir}/a.bin"});
  EXPECT_EQ(out.text(), "");
}

// Help is an ExitRequest with status 0 on the output stream, not a UsageError, at the top level
// and for each subcommand.
TEST_F(CommandLine, HelpOnEveryLevelIsAnExitRequestWithStatusZero) {
  const auto help_of = [&](const std::vector<std::string>& raw) -> ExitRequest {
    try {
      parse(raw);
    } catch (const UsageError& e) {
      ADD_FAILURE() << e.text();
    } catch (const ExitRequest& e) {
      return e;
    }
    ADD_FAILURE() << "no exit request for " << ::testing::PrintToString(raw);
    return ExitRequest(-1, "", ExitStream::error);
  };
  // "--he" shows that an abbreviation of --help is accepted; the invalid --chip value after it
  // still gives help rather than an error.
  for (const auto& flag : {"-h", "--help", "--he"}) {
    const ExitRequest top = help_of({"-p", "COM3", flag, "--chip", "nonsense"});
    EXPECT_EQ(top.status(), 0);
    EXPECT_EQ(top.stream(), ExitStream::output);
    EXPECT_EQ(top.text(), command_line_help());
  }
  for (const auto& sub : subcommands()) {
    SCOPED_TRACE(sub.name);
    const ExitRequest e = help_of({sub.name, "-h"});
    EXPECT_EQ(e.status(), 0);
    EXPECT_EQ(e.stream(), ExitStream::output);
    EXPECT_TRUE(e.text().starts_with("usage: tovask " + sub.name + " [-h]")) << e.text();
    EXPECT_NE(e.text().find(sub.help), std::string::npos);
    for (const auto& argument : sub.arguments) {
      // A positional argument has no flags, so its display name is looked for instead.
      const std::string shown = argument.flags.empty() ? argument_name(argument) : argument.flags.front();
      EXPECT_NE(e.text().find(shown), std::string::npos) << shown;
    }
  }
  // Help comes before the checks of the words around it: the missing file is never opened.
  EXPECT_EQ(help_of({"write_flash", "0", "{dir}/missing.bin", "-h"}).status(), 0);
}

// The top-level help lists the subcommands in the order subcommands() returns them, each on a line
// indented by four spaces, with its help text after it.
TEST_F(CommandLine, FullHelpListsTheTwentySubcommandsInRegistrationOrder) {
  const std::string help = command_line_help();
  ASSERT_EQ(subcommands().size(), 20u);
  EXPECT_TRUE(help.starts_with("usage: tovask [-h]"));
  EXPECT_NE(help.find("tovask v2.6 - ESP8266 ROM Bootloader Utility"), std::string::npos);
  EXPECT_NE(help.find("Run tovask {command} -h for additional help"), std::string::npos);
  std::size_t previous = 0;
  for (const auto& sub : subcommands()) {
    // The trailing space keeps a name from matching a longer name it begins, such as read_flash
    // inside read_flash_status.
    const auto at = help.find("\n    " + sub.name + " ");
    ASSERT_NE(at, std::string::npos) << sub.name;
    // Each name must appear after the previous one, which proves the order.
    EXPECT_GT(at, previous) << sub.name;
    EXPECT_NE(help.find(sub.help, at), std::string::npos) << sub.name;
    previous = at;
  }
  // Each global option's help must appear in the text, checked by its first 30 characters.
  for (const auto& option : global_options()) EXPECT_NE(help.find(option.help.substr(0, 30)), std::string::npos);
}

// A megabit size given on the command line is stored under its byte name (4 megabits is 512KB) and
// warned about in three lines on the output stream.
TEST_F(CommandLine, MegabitFlashSizePrintsThreeWarningLinesAndStoresTheNewName) {
  CapturedOutput out;
  const ParsedArgs args = parse({"write_flash", "--flash_size", "4m", "0", "{dir}/a.bin"});
  EXPECT_EQ(args.flash_size, "512KB");
  EXPECT_EQ(out.text(),
            "WARNING: Flash size arguments in megabits like '4m' are deprecated.\n"
            "Please use the equivalent size '512KB'.\n"
            "Megabit arguments may be removed in a future release.\n");
}

// The same size from the environment is stored as given with no warning, like the other
// environment defaults.
TEST_F(CommandLine, MegabitFlashSizeFromTheEnvironmentIsNeitherTranslatedNorWarned) {
  CapturedOutput out;
  const ParsedArgs args = parse({"write_flash", "0", "{dir}/a.bin"}, env_of({{"TOVASK_FS", "4m"}}));
  EXPECT_EQ(args.flash_size, "4m");
  EXPECT_EQ(out.text(), "");
}

// Parsing opens every file and leaves it at offset 0; the files stay open in the record until
// close_files.
TEST_F(CommandLine, AddressFilesAreOpenAtTheirStartUntilTheRunFlowClosesThem) {
  ParsedArgs args = parse({"write_flash", "0x2000", "{dir}/c.bin", "0", "{dir}/a.bin"});
  auto& pairs = args.addr_filename.value();
  ASSERT_EQ(pairs.size(), 2u);
  for (auto& pair : pairs) {
    ASSERT_TRUE(pair.file.is_open());
    EXPECT_EQ(std::ftell(pair.file.handle()), 0);
  }
  // The pairs keep command-line order, so pairs[0] is c.bin at 0x2000, read whole as 5000 bytes.
  EXPECT_EQ(pairs[0].file.read_all(), Bytes(5000, 'c'));
  EXPECT_EQ(pairs[1].file.size(), 4096u);
  args.close_files();
  for (const auto& pair : pairs) EXPECT_FALSE(pair.file.is_open());
  args.close_files();  // a second close is harmless
}

// The count of open descriptors must come back unchanged after failures that happen after a file
// was opened: an overlap, a missing second file, a bad global option and a bad environment value.
TEST_F(CommandLine, NoFileStaysOpenAfterAFailedParseOrWithTheRecord) {
  const std::size_t before = testing::open_descriptor_count();
  // 0x100 lies inside a.bin's 4096 bytes, so the error comes after a.bin has been opened.
  usage_error({"write_flash", "0", "{dir}/a.bin", "0x100", "{dir}/b.bin"});
  usage_error({"write_flash", "0", "{dir}/a.bin", "0x1000", "{dir}/missing.bin"});
  usage_error({"--chip", "bad", "write_flash", "0", "{dir}/a.bin"});
  usage_error({"write_flash", "0", "{dir}/a.bin"}, env_of({{"TOVASK_BAUD", "fast"}}));
  { const ParsedArgs args = parse({"verify_flash", "0", "{dir}/a.bin"}); }
  EXPECT_EQ(testing::open_descriptor_count(), before);
}

// binds must accept every dest named in the option tables; assign throws logic_error for a name no
// member has ("flash-size" uses a dash), for a value of the wrong type (size holds a number, not
// text), or for an empty value where the field needs one.
TEST_F(CommandLine, EveryTableFieldHasATypedMemberAndBadAssignmentsAreInternalErrors) {
  EXPECT_TRUE(ParsedArgs::binds("operation"));
  for (const auto& option : global_options()) EXPECT_TRUE(ParsedArgs::binds(option.dest)) << option.dest;
  for (const auto& sub : subcommands()) {
    for (const auto& argument : sub.arguments) EXPECT_TRUE(ParsedArgs::binds(argument.dest)) << argument.dest;
  }
  ParsedArgs args;
  EXPECT_THROW(args.assign("flash-size", std::string("4MB")), std::logic_error);
  EXPECT_THROW(args.assign("size", std::string("16")), std::logic_error);
  EXPECT_THROW(args.assign("erase_all", FieldValue{}), std::logic_error);
  // For compress an empty value is accepted: the member stays unset, but the field now belongs to
  // the record.
  args.assign("compress", FieldValue{});
  EXPECT_FALSE(args.compress);
  EXPECT_TRUE(args.has("compress"));
  // has reports only subcommand fields, so a global such as chip is never among them.
  EXPECT_FALSE(args.has("chip"));  // globals are members of every record, not subcommand fields
}

}  // namespace
}  // namespace tovask
