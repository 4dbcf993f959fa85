#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "engine/common/file_io.h"

namespace tovask {
namespace {

struct FileIo : ::testing::Test {
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("tovask-file-io-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::filesystem::path dir;
};

TEST_F(FileIo, ReplacesWholeFileKeepsModeAndFollowsLinks) {
  const auto file = (dir / "out.bin").string();
  write_file_atomically(file, Bytes(100, 1));
  ::chmod(file.c_str(), 0640);
  write_file_atomically(file, Bytes{7, 8});
  EXPECT_EQ(read_file(file), (Bytes{7, 8}));
  struct stat st {};
  ::stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  const auto link = (dir / "link.bin").string();
  std::filesystem::create_symlink(file, link);
  write_file_atomically(link, Bytes{9});
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_file(file), Bytes{9});
  // No temporary files are left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 2);
}

TEST_F(FileIo, DevicesAreWrittenInPlaceAndErrorsNameTheFile) {
  EXPECT_NO_THROW(write_file_atomically("/dev/null", Bytes{1, 2, 3}));
  const auto missing = (dir / "no-such-dir" / "x.bin").string();
  try {
    write_file_atomically(missing, Bytes{1});
    FAIL();
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find(missing), std::string::npos);
  }
}

}  // namespace
}  // namespace tovask
