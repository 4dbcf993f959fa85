// The settings file: its exact text, what loading makes of good and bad files, and the
// atomic write.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app_constants.h"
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

TEST(SettingsFile, LoadTakesMembersByName) {
  ScratchDir dir;
  std::string path = dir.file("s.json");
  // Another order and extra members: the four are found by name.
  write_text(path, R"({"erase": true, "mode": "dout", "extra": [1], "baud": 74880, "port": "COM3"})");
  std::string problem;
  FlashConfig config = FlashConfig::load(path, &problem);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(config.port, "COM3");
  EXPECT_EQ(config.baud, 74880);
  EXPECT_EQ(config.mode, "dout");
  EXPECT_TRUE(config.erase_before_flash);
  EXPECT_FALSE(config.firmware_path);
}

// What the window shows is what a job uses: a baud rate or flash mode the window does not offer
// is not kept but replaced by its default, and each one is named.
TEST(SettingsFile, ValuesTheWindowDoesNotOfferFallBackToTheDefaultAndSaySo) {
  struct Case {
    int baud;
    const char* mode;  // as written in the file, JSON-quoted
    std::vector<std::string> says;
  };
  const std::string BAUD = ", which is not one of the window's; using 115200.";
  const std::string MODE = ", which is not one of the window's; using \"dio\".";
  const Case cases[] = {
      {2000000, R"("qout")", {"has the baud rate 2000000" + BAUD, R"(has the flash mode "qout")" + MODE}},
      {-1, R"("qio")", {"has the baud rate -1" + BAUD}},
      {0, R"("dout")", {"has the baud rate 0" + BAUD}},
      {115201, R"("dio")", {"has the baud rate 115201" + BAUD}},
      {921600, R"("")", {R"(has the flash mode "")" + MODE}},
      {9600, R"("bogus")", {R"(has the flash mode "bogus")" + MODE}},
      {9600, R"("DIO")", {R"(has the flash mode "DIO")" + MODE}},
      {9600, R"("dio\n")", {R"(has the flash mode "dio\n")" + MODE}},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    const std::string path = dir.file("s.json");
    const std::string text = std::string(R"({"port": "/dev/ttyUSB0", "baud": )") + std::to_string(c.baud) +
                             R"(, "mode": )" + c.mode + R"(, "erase": true})";
    SCOPED_TRACE(text);
    write_text(path, text);
    std::string problem;
    const FlashConfig config = FlashConfig::load(path, &problem);
    std::string expected;
    for (const auto& line : c.says) expected += (expected.empty() ? "" : "\n") + ("Settings file " + path + " " + line);
    EXPECT_EQ(problem, expected);
    // Only what the window cannot show falls back; the rest is taken.
    EXPECT_EQ(config.port, "/dev/ttyUSB0");
    EXPECT_TRUE(config.erase_before_flash);
    EXPECT_NE(std::find(supported_baud_rates.begin(), supported_baud_rates.end(), config.baud),
              supported_baud_rates.end());
    EXPECT_TRUE(config.mode == "qio" || config.mode == "dio" || config.mode == "dout") << config.mode;
  }
}

// RFC 8259 lets a reader skip a byte-order mark; the file's values are taken.
TEST(SettingsFile, AByteOrderMarkBeforeTheJsonIsAllowed) {
  ScratchDir dir;
  std::string path = dir.file("s.json");
  write_text(path, "\xEF\xBB\xBF" R"({"port": "COM3", "baud": 921600, "mode": "qio", "erase": true})");
  std::string problem;
  FlashConfig config = FlashConfig::load(path, &problem);
  EXPECT_EQ(problem, "");
  EXPECT_EQ(config.port, "COM3");
  EXPECT_EQ(config.baud, 921600);
  EXPECT_EQ(config.mode, "qio");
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
      // Which of two values was meant is anybody's guess.
      {R"({"port": null, "baud": 115200, "baud": 921600, "mode": "dio", "erase": false})",
       "has the member \"baud\" more than once"},
      {R"({"port": "a", "baud": 115200, "mode": "dio", "erase": false, "port": "b"})",
       "has the member \"port\" more than once"},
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

// A file that could not be used is kept, under its name + ".bad", before the settings are
// written: nothing the user wrote is lost.
TEST(SettingsFile, AnUnusableFileIsKeptAsideBeforeTheSettingsAreWritten) {
  const char* contents[] = {
      R"({"port": null, "baud": 115200, "mode": "d)",                          // cut short
      R"({"port": null, "baud": "921600", "mode": "dio", "erase": false})",    // a wrong type
      R"([{"port": null, "baud": 115200, "mode": "dio", "erase": false}])",    // an array
      R"({"port": null, "baud": 9600, "baud": 921600, "mode": "dio", "erase": false})",  // a member twice
      R"({"port": "/dev/ttyUSB3", "baud": 2000000, "mode": "qout", "erase": true})",     // values not offered
  };
  for (const char* content : contents) {
    SCOPED_TRACE(content);
    ScratchDir dir;
    const std::string path = dir.file("quenmar-lumbrel.json");
    write_text(path, content);
    write_text(path + ".bad", "an older bad file");
    std::string problem;
    const FlashConfig config = FlashConfig::load(path, &problem);
    EXPECT_NE(problem, "");
    EXPECT_EQ(FlashConfig::aside_name(path), path + ".bad");
    EXPECT_EQ(FlashConfig::keep_aside(path), path + ".bad");
    config.safe(path);
    EXPECT_EQ(read_text(path + ".bad"), content);
    EXPECT_EQ(read_text(path), config.to_json());
  }
  ScratchDir dir;
  EXPECT_EQ(FlashConfig::aside_name(dir.file("none.json")), "");
  EXPECT_EQ(FlashConfig::keep_aside(dir.file("none.json")), "");
}

// A symbolic link in the file's place stays one: the file it leads to is replaced (through a
// temporary file in that file's directory), whether the link is absolute, relative, chained or
// leads to a file not there yet.
TEST(SettingsFile, ASymbolicLinkIsWrittenThrough) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link -> what it holds, in the scratch dir
    std::string target;                                      // the file finally written, in the scratch dir
  };
  const Case cases[] = {
      {"absolute", {{"config/quenmar-lumbrel.json", "@/dotfiles/settings.json"}}, "dotfiles/settings.json"},
      {"relative", {{"config/quenmar-lumbrel.json", "../dotfiles/settings.json"}}, "dotfiles/settings.json"},
      {"chained",
       {{"config/quenmar-lumbrel.json", "../dotfiles/current.json"}, {"dotfiles/current.json", "settings.json"}},
       "dotfiles/settings.json"},
  };
  FlashConfig chosen;
  chosen.baud = 921600;
  for (const auto& c : cases) {
    for (const bool target_exists : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (target_exists ? ", target there" : ", target not there yet"));
      ScratchDir dir;
      std::filesystem::create_directories(dir.file("config"));
      std::filesystem::create_directories(dir.file("dotfiles"));
      for (const auto& [link, to] : c.links) {
        std::filesystem::create_symlink(to[0] == '@' ? dir.file(to.substr(2)) : to, dir.file(link));
      }
      const std::string path = dir.file("config/quenmar-lumbrel.json");
      const std::string target = dir.file(c.target);
      if (target_exists) FlashConfig{}.safe(target);
      chosen.safe(path);
      for (const auto& [link, to] : c.links) EXPECT_TRUE(std::filesystem::is_symlink(dir.file(link))) << link;
      EXPECT_EQ(read_text(target), chosen.to_json());
      EXPECT_EQ(FlashConfig::load(path), chosen);
      // Nothing left behind: the links and the file, no temporary file.
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("config")),
                              std::filesystem::directory_iterator()),
                1);
      EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("dotfiles")),
                              std::filesystem::directory_iterator()),
                static_cast<long>(c.links.size()));
      // Kept aside, it is the file that moves; the link stays and leads to the new one.
      // (Named without the way's detours, so compared as files: the scratch directory's own
      // path may lead through a link.)
      const std::string aside = FlashConfig::keep_aside(path);
      EXPECT_EQ(aside.find(".."), std::string::npos) << aside;
      EXPECT_TRUE(std::filesystem::equivalent(aside, target + ".bad")) << aside;
      EXPECT_TRUE(std::filesystem::is_symlink(path));
      EXPECT_EQ(read_text(target + ".bad"), chosen.to_json());
    }
  }

  ScratchDir dir;
  const std::string loop = dir.file("loop.json");
  std::filesystem::create_symlink("loop.json", loop);
  try {
    FlashConfig{}.safe(loop);
    FAIL() << "wrote through a loop of links";
  } catch (const SettingsWriteError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot write the settings file " + loop + ": Too many levels of symbolic links");
  }
  EXPECT_TRUE(std::filesystem::is_symlink(loop));
}

// A FIFO, directory or device in the file's place (or where a link leads) is no settings file:
// it is neither written, nor replaced, nor moved aside, and the error says so.
TEST(SettingsFile, SomethingOtherThanARegularFileIsLeftAsItIs) {
  ScratchDir dir;
  const std::string fifo = dir.file("fifo.json");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string folder = dir.file("folder.json");
  std::filesystem::create_directory(folder);
  const std::string link = dir.file("link.json");
  std::filesystem::create_symlink("fifo.json", link);
  struct Case {
    std::string path;
    std::string what;
  };
  const std::string fifo_by_link = (std::filesystem::weakly_canonical(dir.path()) / "fifo.json").string();
  const Case cases[] = {{fifo, "it"}, {folder, "it"}, {link, fifo_by_link}, {"/dev/null", "it"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string message =
        "Cannot write the settings file " + c.path + ": " + c.what + " is not a regular file and is left as it is";
    try {
      FlashConfig{}.safe(c.path);
      FAIL() << "wrote over it";
    } catch (const SettingsWriteError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
    EXPECT_EQ(FlashConfig::aside_name(c.path), "");
    try {
      FlashConfig::keep_aside(c.path);
      FAIL() << "moved it aside";
    } catch (const SettingsWriteError& e) {
      EXPECT_EQ(std::string(e.what()), message);
    }
  }
  struct stat info {};
  ASSERT_EQ(::lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 3);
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
