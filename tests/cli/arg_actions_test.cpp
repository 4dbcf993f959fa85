// The flash-size, SPI-connection and address/file-pair parsers on their own.

#include "engine/cli/arg_actions.h"

#include <gtest/gtest.h>

#include "cli_test_support.h"
#include "engine/cli/arg_parser.h"
#include "support/expect_fatal.h"

namespace tovask {
namespace {

using testing::CapturedOutput;
using testing::TempDir;

using tovask::testing::thrown_text;

// Each old megabit name is turned into its byte size, eight megabits to a megabyte (32m gives
// 4MB), with any -c1 suffix kept, and a deprecation notice naming both spellings goes to the
// captured output.
TEST(FlashSizeAction, EveryMegabitNameBecomesItsByteName) {
  const std::pair<const char*, const char*> names[] = {{"2m", "256KB"}, {"4m", "512KB"},     {"8m", "1MB"},
                                                       {"16m", "2MB"},  {"32m", "4MB"},      {"16m-c1", "2MB-c1"},
                                                       {"32m-c1", "4MB-c1"}};
  for (const auto& [old_name, new_name] : names) {
    CapturedOutput out;
    // The second argument is false here; these names are converted either way.
    EXPECT_EQ(flash_size_action(old_name, false), new_name);
    EXPECT_NE(out.text().find(std::string("like '") + old_name + "' are deprecated"), std::string::npos);
    EXPECT_NE(out.text().find(std::string("equivalent size '") + new_name + "'."), std::string::npos);
  }
}

// Sizes already in byte form are returned unchanged and print nothing; "detect" passes only when
// the second argument is true; names differ by case, so "4M" and "1mb" are rejected.
TEST(FlashSizeAction, KnownSizesPassQuietlyAndNamesAreCaseSensitive) {
  CapturedOutput out;
  for (const char* size : {"256KB", "512KB", "1MB", "2MB", "4MB", "2MB-c1", "4MB-c1", "8MB", "16MB"}) {
    EXPECT_EQ(flash_size_action(size, false), size);
  }
  EXPECT_EQ(flash_size_action("detect", true), "detect");
  EXPECT_EQ(out.text(), "");
  EXPECT_THROW(flash_size_action("4M", true), ArgumentError);
  EXPECT_THROW(flash_size_action("1mb", true), ArgumentError);
  EXPECT_THROW(flash_size_action("keep", true), ArgumentError);
  EXPECT_THROW(flash_size_action("detect", false), ArgumentError);
}

TEST(SpiConnectionAction, NamesAndPinLists) {
  // The names match in any case: SPI gives 0 and HSPI gives 1, while a pin list gives the packed
  // pin numbers.
  EXPECT_EQ(spi_connection_action("SPI"), 0u);
  EXPECT_EQ(spi_connection_action("spi"), 0u);
  EXPECT_EQ(spi_connection_action("hspi"), 1u);
  // Traced: the list reads CLK=6, Q=17, D=8, HD=11, CS=16, and HD goes to bit 24 while CS goes to
  // bit 18, so the fourth and fifth numbers swap places in the packed word.
  EXPECT_EQ(spi_connection_action("6,17,8,11,16"), 11u << 24 | 16u << 18 | 8u << 12 | 17u << 6 | 6u);
  // Each pin lands in its own six bits: CLK 0-5, Q 6-11, D 12-17, CS 18-23, HD 24-29.
  EXPECT_EQ(spi_connection_action("33,0,0,0,0"), 33u);
  EXPECT_EQ(spi_connection_action("0,33,0,0,0"), 33u << 6);
  EXPECT_EQ(spi_connection_action("0,0,33,0,0"), 33u << 12);
  // The fourth number, HD, lands at bit 24 and not at bit 18 as its place in the list would
  // suggest.
  EXPECT_EQ(spi_connection_action("0,0,0,33,0"), 33u << 24);
  EXPECT_EQ(spi_connection_action("0,0,0,0,33"), 33u << 18);
  // Blanks around each number are skipped, and the 0x, 0o and 0b prefixes are read as hex, octal
  // and binary.
  EXPECT_EQ(spi_connection_action(" 0x6, 17,0o10 ,11,0b10000"), spi_connection_action("6,17,8,11,16"));
}

// Six numbers fail the count check; five empty fields are echoed as a Python-style list; a number
// too large for any integer still gets the range message; an empty string gets the general
// message.
TEST(SpiConnectionAction, BadValues) {
  EXPECT_EQ(thrown_text<ArgumentError>([] { spi_connection_action("1,2,3,4,5,6"); }),
            "1,2,3,4,5,6 is not a valid list of comma-separate pin numbers. Must be 5 numbers - CLK,Q,D,HD,CS.");
  EXPECT_EQ(thrown_text<ArgumentError>([] { spi_connection_action(",,,,"); }),
            "['', '', '', '', ''] is not a valid argument. All pins must be numeric values");
  EXPECT_EQ(thrown_text<ArgumentError>([] { spi_connection_action("0,0,0,0,99999999999999999999"); }),
            "Pin numbers must be in the range 0-33.");
  EXPECT_EQ(thrown_text<ArgumentError>([] { spi_connection_action(""); }),
            " is not a valid spi-connection value. Values are SPI, HSPI, or a sequence of 5 pin numbers CLK,Q,D,HD,CS).");
}

// file() writes a file of the given number of 'x' bytes into the fixture's TempDir, which lasts
// for the whole test.
class AddrFilenamePairs : public ::testing::Test {
 protected:
  std::string file(const char* name, std::size_t length) { return dir_.file(name, std::string(length, 'x')); }
  TempDir dir_;
};

// Files are compared by the 4096-byte sectors they touch, in address order and not in argument
// order, so a file is checked against the file that starts below it.
TEST_F(AddrFilenamePairs, SectorRangesAreCheckedInAddressOrder) {
  const std::string sector = file("sector.bin", 4096);
  const std::string small = file("small.bin", 1);
  const std::string empty = file("empty.bin", 0);
  const std::string big = file("big.bin", 8192);
  // Accepted layouts.
  EXPECT_EQ(addr_filename_pair_action({"0x1000", small, "0", sector}).size(), 2u);
  // A single byte at 0xfff and another at 0x1000 lie in different sectors.
  EXPECT_EQ(addr_filename_pair_action({"0xfff", small, "0x1000", small}).size(), 2u);
  // A first empty file at 0 ends before the flash does, so a file at 0 after it is no overlap.
  EXPECT_EQ(addr_filename_pair_action({"0", empty, "0", sector}).size(), 2u);
  // A file at the very top of the 32-bit range does not wrap around.
  EXPECT_EQ(addr_filename_pair_action({"0xffffe000", big, "0", sector}).size(), 2u);

  // One byte at 0 and one at 0xfff share the sector 0 to 0xfff; the error names the file at the
  // higher address.
  EXPECT_EQ(thrown_text<ArgumentError>([&] { addr_filename_pair_action({"0", small, "0xfff", small}); }),
            "Detected overlap at address: 0xfff for file: " + small);
  EXPECT_EQ(thrown_text<ArgumentError>([&] { addr_filename_pair_action({"0x2000", small, "0x1000", big}); }),
            "Detected overlap at address: 0x2000 for file: " + small);
  // 4096 bytes from 0x10 run to 0x100f and reach into the sector that starts at 0x1000.
  EXPECT_EQ(thrown_text<ArgumentError>([&] { addr_filename_pair_action({"0x10", sector, "0x1000", small}); }),
            "Detected overlap at address: 0x1000 for file: " + small);
}

// Each pair's address is parsed before the list is checked for a filename to go with it.
TEST_F(AddrFilenamePairs, ValuesAreCheckedPairByPairBeforeTheOverlap) {
  const std::string small = file("small.bin", 1);
  // The address is read before the missing file name is noticed.
  EXPECT_EQ(thrown_text<ArgumentError>([&] { addr_filename_pair_action({"0", small, "x"}); }),
            "Address \"x\" must be a number");
  EXPECT_EQ(thrown_text<ArgumentError>([&] { addr_filename_pair_action({"0", small, "0"}); }),
            "Must be pairs of an address and the binary filename to write there");
}

}  // namespace
}  // namespace tovask
