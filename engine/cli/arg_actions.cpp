/*
 * Turns raw command-line strings into checked values for the flash-size, SPI-connection,
 * address/file-pair and duration options, throwing ArgumentError with the user's message on any
 * bad input. Flash sizes are matched against the names the families' tables list, after old
 * megabit spellings are mapped to their new names. Address/file pairs are opened first, then
 * checked for sector overlap in address order. Durations are checked once by duration_action and
 * later read back by duration_seconds with no further checks.
 */
#include "engine/cli/arg_actions.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>
#include <utility>

#include "engine/chips/chip_family.h"
#include "engine/chips/common_facts.h"
#include "engine/cli/arg_parser.h"
#include "engine/cli/auto_int.h"
#include "engine/common/output_sink.h"

namespace tovask {
namespace {

struct MegabitName {
  std::string_view old_name;
  std::string_view new_name;
};

constexpr std::array<MegabitName, 7> MEGABIT_FLASH_SIZES{{
    {"2m", "256KB"},
    {"4m", "512KB"},
    {"8m", "1MB"},
    {"16m", "2MB"},
    {"32m", "4MB"},
    {"16m-c1", "2MB-c1"},
    {"32m-c1", "4MB-c1"},
}};

// Each pin gets a six-bit field in the packed word, and 33 fits in six bits.
constexpr std::int64_t HIGHEST_SPI_PIN = 33;

std::string to_upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Splits at every comma and keeps empty pieces: "1,,2" gives three parts, and "1,2," ends with an
// empty one, which then fails the numeric check. When find returns npos, substr takes the rest of
// the string.
std::vector<std::string> split_at_commas(const std::string& value) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto comma = value.find(',', start);
    parts.push_back(value.substr(start, comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

}  // namespace

std::string flash_size_action(const std::string& value, bool allow_detect) {
  std::string name = value;
  // Matches the raw value exactly, so "4M" is not translated and goes on to the known-size check
  // as it is.
  const auto* megabit = std::find_if(MEGABIT_FLASH_SIZES.begin(), MEGABIT_FLASH_SIZES.end(),
                                     [&](const MegabitName& m) { return m.old_name == value; });
  if (megabit != MEGABIT_FLASH_SIZES.end()) {
    name = std::string(megabit->new_name);
    output::line("WARNING: Flash size arguments in megabits like '%s' are deprecated.", value);
    output::line("Please use the equivalent size '%s'.", name);
    output::line("Megabit arguments may be removed in a future release.");
  }
  // The check runs on the translated name, and the error lists every known size, with "detect"
  // last when it is allowed.
  std::vector<std::string_view> known = flash_size_names();
  if (allow_detect) known.push_back("detect");
  if (std::find(known.begin(), known.end(), name) == known.end()) {
    throw ArgumentError(fmt::format("{} is not a known flash size. Known sizes: {}", name, fmt::join(known, ", ")));
  }
  return name;
}

std::vector<std::string_view> known_flash_sizes() { return flash_size_names(); }

std::uint32_t spi_connection_action(const std::string& value) {
  const std::string upper = to_upper(value);
  if (upper == "SPI") return 0;
  if (upper == "HSPI") return 1;
  // A value that is neither SPI nor HSPI and has no comma cannot be a pin list.
  if (value.find(',') == std::string::npos) {
    throw ArgumentError(fmt::format(
        "{} is not a valid spi-connection value. Values are SPI, HSPI, or a sequence of 5 pin numbers CLK,Q,D,HD,CS).",
        value));
  }
  const std::vector<std::string> parts = split_at_commas(value);
  if (parts.size() != 5) {
    throw ArgumentError(fmt::format(
        "{} is not a valid list of comma-separate pin numbers. Must be 5 numbers - CLK,Q,D,HD,CS.", value));
  }
  std::array<std::int64_t, 5> pins{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto pin = parse_auto_int(parts[i]);
    if (!pin) {
      std::vector<std::string> quoted;
      for (const auto& part : parts) quoted.push_back("'" + part + "'");
      throw ArgumentError(fmt::format("[{}] is not a valid argument. All pins must be numeric values",
                                      fmt::join(quoted, ", ")));
    }
    pins[i] = *pin;
  }
  // The range is checked only after all five pins parse, so a non-numeric pin is reported before
  // an out-of-range one.
  if (std::any_of(pins.begin(), pins.end(), [](std::int64_t p) { return p < 0 || p > HIGHEST_SPI_PIN; })) {
    throw ArgumentError("Pin numbers must be in the range 0-33.");
  }
  const auto [clk, q, d, hd, cs] = pins;
  // For example, "6,17,8,11,16" packs to 11<<24 | 16<<18 | 8<<12 | 17<<6 | 6 = 0x0B408446.
  return static_cast<std::uint32_t>(hd << 24 | cs << 18 | d << 12 | q << 6 | clk);
}

std::vector<AddressFile> addr_filename_pair_action(const std::vector<std::string>& values) {
  std::vector<AddressFile> pairs;
  for (std::size_t i = 0; i < values.size(); i += 2) {
    const auto address = parse_auto_int(values[i]);
    if (!address) throw ArgumentError(fmt::format("Address \"{}\" must be a number", values[i]));
    // The check just above gives this function's own message for a non-number, and the stored
    // address comes from arg_auto_int.
    const std::uint32_t checked_address = arg_auto_int(values[i]);
    // An odd count leaves the last address without a file; this is reported only after that
    // address has parsed.
    if (i + 1 >= values.size()) {
      throw ArgumentError("Must be pairs of an address and the binary filename to write there");
    }
    try {
      pairs.push_back({checked_address, OpenFile::open_regular_file(values[i + 1])});
    } catch (const std::system_error& e) {
      throw ArgumentError(fmt::format("{}: '{}'", e.code().message(), values[i + 1]));
    } catch (const NotRegularFileError& e) {
      throw ArgumentError(fmt::format("{}: '{}'", e.what(), values[i + 1]));
    }
  }

  // The pointers stay valid because pairs does not change after this point. stable_sort keeps
  // command-line order among equal addresses, so at a shared address the later file is the one
  // reported.
  std::vector<const AddressFile*> by_address;
  for (const auto& pair : pairs) by_address.push_back(&pair);
  std::stable_sort(by_address.begin(), by_address.end(),
                   [](const AddressFile* a, const AddressFile* b) { return a->address < b->address; });
  // Signed: a first file of length 0 at address 0 ends "before" the flash, at -1.
  std::int64_t end = 0;
  for (const AddressFile* pair : by_address) {
    std::uint64_t length = 0;
    try {
      length = pair->file.size();
    } catch (const std::system_error& e) {
      throw ArgumentError(fmt::format("{}: '{}'", e.code().message(), pair->file.path()));
    }
    // Each file claims whole sectors. A file of 0x1800 bytes at 0x1000 covers 0x1000..0x2FFF, so a
    // next file at 0x3000 passes, while one at 0x2F00 starts its sector at 0x2000 and is reported.
    // Two non-empty files at one address therefore always clash.
    const std::int64_t sector_start = pair->address & ~std::int64_t{FLASH_SECTOR_SIZE - 1};
    const std::int64_t sector_end =
        ((pair->address + static_cast<std::int64_t>(length) + FLASH_SECTOR_SIZE - 1) & ~std::int64_t{FLASH_SECTOR_SIZE - 1}) - 1;
    if (sector_start < end) {
      throw ArgumentError(fmt::format("Detected overlap at address: 0x{:x} for file: {}", pair->address, pair->file.path()));
    }
    end = sector_end;
  }
  return pairs;
}

namespace {

constexpr double LONGEST_DURATION = 365.0 * 24 * 3600;

}  // namespace

std::string duration_action(const std::string& value) {
  double seconds = 0;
  const char* end = value.data() + value.size();
  // Fixed format rejects exponent forms such as "1e3", and at != end rejects trailing text such as
  // "10s". inf and nan still parse, hence the isfinite test; NaN would also pass both range
  // comparisons without it.
  const auto [at, error] = std::from_chars(value.data(), end, seconds, std::chars_format::fixed);
  if (value.empty() || error != std::errc() || at != end || !std::isfinite(seconds) || seconds <= 0 ||
      seconds > LONGEST_DURATION) {
    throw ArgumentError(fmt::format(
        "'{}' is not a duration: give the seconds as a number above 0 and at most {:.0f} (a year), e.g. 10 or 0.5",
        value, LONGEST_DURATION));
  }
  return value;
}

// Reads the number without checking the result, so it expects a string that duration_action
// accepted; for text that does not start with a number, seconds stays 0.
double duration_seconds(const std::string& value) {
  double seconds = 0;
  std::from_chars(value.data(), value.data() + value.size(), seconds, std::chars_format::fixed);
  return seconds;
}

}  // namespace tovask
