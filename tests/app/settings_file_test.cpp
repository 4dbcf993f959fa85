// The settings file: its exact text, what loading makes of good and bad files, and the
// atomic write.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "app/flash_config.h"
#include "app_test_support.h"

namespace quenmar {
namespace {

using test::read_text;
using test::ScratchDir;
using test::write_text;

TEST(SettingsFile, ExactCompactText) {
  struct Case {
    FlashConfig config;
    std::string text;
  };
  FlashConfig defaults;
  FlashConfig chosen;
  chosen.port = "/dev/ttyUSB0";
  chosen.baud = 921600;
  chosen.mode = "qio";
  chosen.erase_before_flash = true;
  chosen.firmware_path = "/never/stored.bin";
  FlashConfig escaped;
  escaped.port = "C:\\ports\\\"x\"\t\xC3\xA9\xF0\x9F\x94\x8C";  // backslash, quote, tab, e-acute, a plug
  FlashConfig auto_port;
  auto_port.port = "Auto-select (first port with Espressif device)";
  const Case cases[] = {
      {defaults, R"({"port": null, "baud": 115200, "mode": "dio", "erase": false})"},
      {chosen, R"({"port": "/dev/ttyUSB0", "baud": 921600, "mode": "qio", "erase": true})"},
      {escaped, R"({"port": "C:\\ports\\\"x\"\t\u00e9\ud83d\udd0c", "baud": 115200, "mode": "dio", "erase": false})"},
      {auto_port,
       R"j({"port": "Auto-select (first port with Espressif device)", "baud": 115200, "mode": "dio", "erase": false})j"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    std::string path = dir.file("quenmar-lumbrel.json");
    c.config.safe(path);
    EXPECT_EQ(read_text(path), c.text);
    EXPECT_EQ(c.config.to_json(), c.text);
  }
}

TEST(SettingsFile, RoundTripKeepsEverythingButTheFirmwarePath) {
  ScratchDir dir;
  std::string path = dir.file("quenmar-lumbrel.json");
  FlashConfig saved;
  saved.port = "/dev/pts/7 \xC3\xA9";
  saved.baud = 74880;
  saved.mode = "dout";
  saved.erase_before_flash = true;
  saved.firmware_path = "/tmp/app.bin";
  saved.safe(path);

  std::string problem;
  FlashConfig loaded = FlashConfig::load(path, &problem);
  EXPECT_EQ(problem, "");
  FlashConfig expected = saved;
  expected.firmware_path.reset();
  EXPECT_EQ(loaded, expected);
}

TEST(SettingsFile, LoadTakesMembersByNameAndValuesUnchecked) {
  ScratchDir dir;
  std::string path = dir.file("s.json");
  // Another order, extra members, values no radio button has: all taken as they are.
  write_text(path, R"({"erase": true, "mode": "fastest", "extra": [1], "baud": 12345, "port": "COM3"})");
  std::string problem;
  FlashConfig config = FlashConfig::load(path, &problem);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(config.port, "COM3");
  EXPECT_EQ(config.baud, 12345);
  EXPECT_EQ(config.mode, "fastest");
  EXPECT_TRUE(config.erase_before_flash);
  EXPECT_FALSE(config.firmware_path);
}

TEST(SettingsFile, MissingFileGivesDefaultsSilently) {
  ScratchDir dir;
  std::string problem;
  EXPECT_EQ(FlashConfig::load(dir.file("none.json"), &problem), FlashConfig{});
  EXPECT_EQ(problem, "");
}

TEST(SettingsFile, BadFileGivesDefaultsAndSaysWhy) {
  struct Case {
    const char* content;
    const char* says;
  };
  const Case cases[] = {
      {"", "is not valid JSON"},
      {R"({"port": null, "baud": 115200, "mode": "dio", "erase": fal)", "is not valid JSON"},
      {"[1, 2]", "does not hold a JSON object"},
      {R"({"port": null, "baud": 115200, "mode": "dio"})", "lacks the member \"erase\""},
      {R"({"baud": 115200, "mode": "dio", "erase": false})", "lacks the member \"port\""},
      {R"({"port": 3, "baud": 115200, "mode": "dio", "erase": false})", "has a member \"port\" that is not a string or null"},
      {R"({"port": null, "baud": "fast", "mode": "dio", "erase": false})", "has a member \"baud\" that is not an integer"},
      {R"({"port": null, "baud": 1.5, "mode": "dio", "erase": false})", "has a member \"baud\" that is not an integer"},
      {R"({"port": null, "baud": 99999999999, "mode": "dio", "erase": false})", "has a member \"baud\" that is not an integer"},
      {R"({"port": null, "baud": 115200, "mode": null, "erase": false})", "has a member \"mode\" that is not a string"},
      {R"({"port": null, "baud": 115200, "mode": "dio", "erase": "yes"})", "has a member \"erase\" that is not true or false"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    ScratchDir dir;
    std::string path = dir.file("s.json");
    write_text(path, c.content);
    std::string problem;
    EXPECT_EQ(FlashConfig::load(path, &problem), FlashConfig{});
    EXPECT_EQ(problem, "Settings file " + path + " " + c.says + "; using the default settings.") << problem;
    // The bad file stays as it was until the next save.
    EXPECT_EQ(read_text(path), c.content);
  }
}

// A file far larger than a settings file is not read whole: a sparse 4 GiB one is refused at
// once.
TEST(SettingsFile, AHugeFileGivesDefaultsAndSaysWhy) {
  ScratchDir dir;
  std::string path = dir.file("s.json");
  write_text(path, R"({"port": null, "baud": 115200, "mode": "dio", "erase": false})");
  std::filesystem::resize_file(path, std::uintmax_t{4} << 30);
  std::string problem;
  EXPECT_EQ(FlashConfig::load(path, &problem), FlashConfig{});
  EXPECT_EQ(problem, "Settings file " + path + " is larger than 64 KiB; using the default settings.");
}

TEST(SettingsFile, UnreadablePathGivesDefaultsAndSaysWhy) {
  ScratchDir dir;
  std::string path = dir.file("s.json");
  std::filesystem::create_directory(path);
  std::string problem;
  EXPECT_EQ(FlashConfig::load(path, &problem), FlashConfig{});
  EXPECT_EQ(problem, "Settings file " + path + " is not a regular file; using the default settings.");
}

TEST(SettingsFile, SaveCreatesTheDirectoryAndReplacesWithoutLeftovers) {
  ScratchDir dir;
  std::string path = dir.file("config/deeper/quenmar-lumbrel.json");
  FlashConfig first;
  first.safe(path);
  FlashConfig second;
  second.port = "/dev/ttyACM0";
  second.safe(path);
  EXPECT_EQ(read_text(path), R"({"port": "/dev/ttyACM0", "baud": 115200, "mode": "dio", "erase": false})");
  // Only the settings file: no temporary file is left behind.
  auto entries = std::distance(std::filesystem::directory_iterator(dir.file("config/deeper")),
                               std::filesystem::directory_iterator());
  EXPECT_EQ(entries, 1);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

TEST(SettingsFile, FailedSaveNamesTheFileAndKeepsTheOldContent) {
  ScratchDir dir;
  // The directory is a regular file: nothing can be created below it.
  write_text(dir.file("blocked"), "x");
  std::string path = dir.file("blocked/quenmar-lumbrel.json");
  try {
    FlashConfig{}.safe(path);
    FAIL() << "saved below a regular file";
  } catch (const SettingsWriteError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot write the settings file " + path + ": "), std::string::npos)
        << e.what();
  }

  // A write that fails in the directory leaves the old file whole.
  std::string good = dir.file("quenmar-lumbrel.json");
  FlashConfig old;
  old.port = "/dev/old";
  old.safe(good);
  if (::geteuid() != 0) {
    ::chmod(dir.file("").c_str(), 0555);
    EXPECT_THROW(FlashConfig{}.safe(good), SettingsWriteError);
    ::chmod(dir.file("").c_str(), 0755);
    EXPECT_EQ(FlashConfig::load(good), old);
  }
}

TEST(SettingsFile, CompleteNeedsPortAndFirmware) {
  FlashConfig config;
  EXPECT_FALSE(config.is_complete());
  config.port = "COM3";
  EXPECT_FALSE(config.is_complete());
  config.firmware_path = "a.bin";
  EXPECT_TRUE(config.is_complete());
  config.port.reset();
  EXPECT_FALSE(config.is_complete());
}

}  // namespace
}  // namespace quenmar
