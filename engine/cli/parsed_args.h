#pragma once
// The parsed-arguments record of one run: every global option and every subcommand field as a
// typed member. A subcommand field holds a value only when the chosen subcommand has it and it
// is set (or has a default); flags the subcommand lacks read false. Operations may change
// members (flash-size detection replaces "detect").
//
// Calling an operation from code means filling the members it reads, for example
//   ParsedArgs args;
//   args.addr_filename.emplace().push_back({0x1000, OpenFile::open("fw.bin")});
//   args.flash_mode = "dio"; args.flash_freq = "keep"; args.flash_size = "4MB";
//   operations::write_flash(esp, args);

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cli/field_value.h"

namespace tovask {

class ParsedArgs {
 public:
  // Global options.
  std::string chip = "auto";
  std::optional<std::string> port;  // the last port given
  // Every --port value in order; each may be a pattern such as /dev/ttyUSB* (see port_patterns.h).
  std::vector<std::string> ports;
  std::uint32_t baud = 115200;
  std::string before = "default_reset";
  std::string after = "hard_reset";
  bool no_stub = false;
  // Set by the run flow, with no_stub, when the stub did not come up and the job goes on
  // through the ROM loader; the warning said so once.
  bool stub_fallback = false;
  bool trace = false;
  std::optional<std::string> override_vddsdio;
  // Boards at once: the JSON Lines record file, how often a failed board is tried again, and
  // station mode.
  std::optional<std::string> report;
  std::uint32_t retries = 0;
  bool watch = false;
  // The subcommand's name; unset when none was given.
  std::optional<std::string> operation;

  // Subcommand arguments, named as on the command line with hyphens turned into underscores.
  std::optional<std::uint32_t> address;
  std::optional<std::uint32_t> size;
  std::optional<std::uint32_t> value;
  std::optional<std::uint32_t> mask;
  std::optional<std::string> filename;
  std::optional<std::vector<AddressFile>> addr_filename;
  bool erase_all = false;
  bool no_progress = false;
  bool verify = false;
  std::optional<bool> compress;  // neither on nor off until write_flash resolves it
  bool no_compress = false;
  bool skip_unchanged = false;
  std::optional<std::string> output;
  std::optional<std::vector<std::string>> segfile;
  std::optional<std::vector<std::uint32_t>> segaddr;
  std::optional<std::uint32_t> entrypoint;
  std::optional<std::string> input;
  std::optional<std::string> version;
  bool secure_pad = false;
  std::optional<std::uint32_t> elf_sha256_offset;
  std::optional<std::uint32_t> bytes;
  bool non_volatile = false;
  std::optional<std::string> diff;
  std::optional<std::string> flash_freq;
  std::optional<std::string> flash_mode;
  std::optional<std::string> flash_size;
  std::optional<std::uint32_t> spi_connection;
  std::optional<std::uint32_t> monitor_baud;
  std::optional<std::string> duration;  // seconds as written, checked by duration_action
  bool no_input = false;                // monitor: send nothing, leave standard input and the terminal alone

  // Whether the chosen subcommand has this argument at all (given, defaulted or left unset).
  bool has(std::string_view name) const;
  // The chosen subcommand's field names, in alphabetical order.
  const std::vector<std::string>& field_names() const { return field_names_; }

  // Stores a parsed value into the member of that name. The parser's one way in; an unknown
  // name or a value of the wrong kind is a programming error (std::logic_error).
  void assign(std::string_view name, FieldValue field);
  // Whether `assign` knows the name.
  static bool binds(std::string_view name);

  // Closes every file opened for the address and file pairs; safe to call more than once.
  void close_files();

 private:
  std::vector<std::string> field_names_;
};

}  // namespace tovask
