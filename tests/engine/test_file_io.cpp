#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/common/file_io.h"
#include "engine/common/unique_fd.h"
#include "support/expect_fatal.h"
#include "support/open_descriptors.h"
#include "support/temp_dir.h"

namespace tovask {
namespace {

using testing::thrown_text;
namespace fs = std::filesystem;

struct FileIo : ::testing::Test {
  std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), {})); }
  testing::TempDir scratch;
  const fs::path& dir = scratch.root();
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
  fs::create_symlink(file, link);
  write_file_atomically(link, Bytes{9});
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(file), Bytes{9});
  // No temporary files are left behind.
  EXPECT_EQ(entries(), 2u);
}

// Devices are written in place; only regular files are read (a device such as /dev/zero
// never ends).
TEST_F(FileIo, DevicesAreWrittenInPlaceAndNotRead) {
  EXPECT_NO_THROW(write_file_atomically("/dev/null", Bytes{1, 2, 3}));
  EXPECT_EQ(thrown_text<FileError>([] { read_file("/dev/null"); }), "Could not read /dev/null: not a regular file");
}

// Asked for, the written file gets the given mode whatever it had, and nothing is written in
// place: a pipe or an unwritable directory is an error whose reason stands on its own.
TEST_F(FileIo, OptionsSetTheModeAndForbidWritingInPlace) {
  const AtomicWriteOptions strict{.mode = 0644, .in_place_fallback = false};
  const auto file = (dir / "settings.json").string();
  write_file_atomically(file, Bytes{1});
  ::chmod(file.c_str(), 0600);
  write_file_atomically(file, Bytes{2}, strict);
  struct stat st {};
  ::stat(file.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(read_file(file), Bytes{2});

  const auto fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  try {
    write_file_atomically(fifo, Bytes{3}, strict);
    ADD_FAILURE() << "wrote into a pipe";
  } catch (const FileError& e) {
    EXPECT_STREQ(e.what(), ("Could not create " + fifo + ": not a regular file").c_str());
    EXPECT_EQ(e.reason(), "not a regular file");
  }
  if (::geteuid() != 0) {  // permissions do not stop root
    fs::create_directory(dir / "locked");
    std::ofstream(dir / "locked" / "x.json") << "old";
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const auto locked = (dir / "locked" / "x.json").string();
    try {
      write_file_atomically(locked, Bytes{4}, strict);
      ADD_FAILURE() << "wrote in place";
    } catch (const FileError& e) {
      EXPECT_EQ(e.reason(), "Permission denied");
    }
    fs::permissions(dir / "locked", fs::perms::owner_all);
    std::ifstream in(locked);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
  }
  EXPECT_EQ(entries(), ::geteuid() != 0 ? 3u : 2u);  // the file, the pipe (and the directory): no temporary file
}

// Every failure names the file and the system's reason, closes what it opened and leaves no
// temporary file beside the target.
TEST_F(FileIo, WriteFailuresNameTheFileAndLeaveNothingBehind) {
  const std::string d = dir.string();
  std::ofstream(dir / "plain") << "x";
  fs::create_directory(dir / "sub");
  struct Case {
    std::string path;
    std::string error;
  };
  std::vector<Case> cases = {
      {d + "/no-such-dir/x.bin", "Could not create " + d + "/no-such-dir/x.bin: No such file or directory"},
      {d + "/plain/x.bin", "Could not create " + d + "/plain/x.bin: Not a directory"},
      {d + "/sub", "Could not create " + d + "/sub: Is a directory"},
      {"/dev/full", "Could not write /dev/full: No space left on device"},
  };
  if (::geteuid() != 0) {  // permissions do not stop root
    fs::create_directory(dir / "locked");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    cases.push_back({d + "/locked/x.bin", "Could not create " + d + "/locked/x.bin: Permission denied"});
  }
  const std::size_t before_entries = entries();
  const std::size_t before_fds = testing::open_descriptor_count();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(thrown_text<FileError>([&] { write_file_atomically(c.path, Bytes(16, 0xAA)); }), c.error);
  }
  EXPECT_EQ(testing::open_descriptor_count(), before_fds);
  EXPECT_EQ(entries(), before_entries);
  EXPECT_EQ(fs::directory_iterator(dir / "sub"), fs::directory_iterator());
}

// A write that fails after the temporary file exists (here: over the process's file size
// limit) removes it, closes it and leaves the old contents under the final name.
TEST_F(FileIo, FailedWriteKeepsTheOldFile) {
  const auto file = (dir / "out.bin").string();
  write_file_atomically(file, Bytes{1, 2, 3});
  const std::size_t before_fds = testing::open_descriptor_count();

  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 1024;
  ::setrlimit(RLIMIT_FSIZE, &small);
  const std::string error = thrown_text<FileError>([&] { write_file_atomically(file, Bytes(4096, 0xEE)); });
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(error, "Could not write " + file + ": File too large");
  EXPECT_EQ(read_file(file), (Bytes{1, 2, 3}));
  EXPECT_EQ(entries(), 1u);
  EXPECT_EQ(testing::open_descriptor_count(), before_fds);
}

TEST_F(FileIo, ReadErrorsNameTheFile) {
  const std::string d = dir.string();
  EXPECT_EQ(thrown_text<FileError>([&] { read_file(d + "/missing"); }),
            "Could not open " + d + "/missing: No such file or directory");
  EXPECT_EQ(thrown_text<FileError>([&] { read_file(d); }), "Could not read " + d + ": Is a directory");
}

TEST(UniqueFd, ClosesOnceAndMovesOwnership) {
  int raw[2];
  ASSERT_EQ(::pipe(raw), 0);
  UniqueFd write_end(raw[1]);
  {
    UniqueFd a(raw[0]);
    UniqueFd b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), raw[0]);
    UniqueFd c;
    c = std::move(b);
    EXPECT_EQ(c.get(), raw[0]);
    EXPECT_NE(::fcntl(raw[0], F_GETFD), -1) << "still open while owned";
  }
  EXPECT_EQ(::fcntl(raw[0], F_GETFD), -1) << "closed when the last owner went";
  EXPECT_EQ(write_end.close(), 0);
  EXPECT_EQ(write_end.close(), 0) << "a second close is a no-op";
  EXPECT_FALSE(write_end);
}

}  // namespace
}  // namespace tovask
