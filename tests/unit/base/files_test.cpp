/*
 * Tests the file helpers: FileDescriptor, which closes its descriptor when its last owner goes;
 * read_file and read_file_at, which read a whole regular file up to a size limit; replace_file,
 * which writes new content to a new file and moves it into the old name's place; and write_all.
 * The tests work in a ScratchDir and check results through raw POSIX calls. That way, what the
 * helpers leave behind, such as open descriptors, modes, inodes and stray files, is seen directly.
 */
#include "base/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/file_descriptor.h"
#include "support/scratch_dir.h"

namespace kivo {
namespace {

bool is_open(int fd) {
  // fcntl fails with EBADF only for a descriptor that is not open; any other result counts as
  // open.
  return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

int open_null() {
  // On failure the test is marked failed but keeps running, with -1 as the result.
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0) ADD_FAILURE() << "cannot open /dev/null";
  return fd;
}

TEST(FileDescriptor, ClosesWhatItOwnsOnceWhoeverOwnsItLast) {
  int fd = open_null();
  {
    FileDescriptor first(fd);
    // Moving leaves the source holding nothing, so only the last owner closes the descriptor.
    FileDescriptor second(std::move(first));
    EXPECT_FALSE(first.is_open());
    FileDescriptor third;
    third = std::move(second);
    EXPECT_EQ(third.get(), fd);
    EXPECT_TRUE(is_open(fd));
  }
  // All three owners are gone here, and the descriptor was closed by the last of them.
  EXPECT_FALSE(is_open(fd));

  // Taking over another descriptor closes the one held before.
  int held = open_null();
  int other = open_null();
  {
    FileDescriptor owner(held);
    // Move-assigning over a holder closes its old descriptor right away, not at the end of the
    // scope.
    owner = FileDescriptor(other);
    EXPECT_FALSE(is_open(held));
    EXPECT_TRUE(is_open(other));
  }
  EXPECT_FALSE(is_open(other));
}

TEST(FileDescriptor, CloseSaysWhetherItWorkedAndLeavesNothingToCloseTwice) {
  FileDescriptor fd(open_null());
  const int number = fd.get();
  EXPECT_TRUE(fd.close());
  EXPECT_FALSE(fd.is_open());
  EXPECT_FALSE(is_open(number));
  EXPECT_TRUE(fd.close());  // nothing held

  // What a failed open returns holds nothing.
  FileDescriptor failed(::open("/nonexistent/kivo", O_RDONLY | O_CLOEXEC));
  EXPECT_FALSE(failed.is_open());
  // The -1 from a failed open is held as nothing, and closing it succeeds.
  EXPECT_TRUE(failed.close());
}

class ReadFileTest : public ::testing::Test {
 protected:
  // read_file, and read_file_at as a folder listing calls it, must agree.
  std::optional<std::string> read(std::string_view name, size_t max_bytes = NO_FILE_SIZE_LIMIT,
                                  bool listed_as_regular = false) {
    // The same name is read by path and again relative to an open folder descriptor, and the two
    // results must be equal.
    std::optional<std::string> by_path = read_file(dir_ / name, max_bytes);
    FileDescriptor folder(::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::optional<std::string> by_entry =
        read_file_at(folder.get(), std::string(name).c_str(), listed_as_regular, max_bytes);
    EXPECT_EQ(by_path, by_entry) << name;
    return by_path;
  }

  testing::ScratchDir dir_;
};

TEST_F(ReadFileTest, ReadsTheWholeFileAndOnlyARegularOne) {
  const std::string large(100'000, 'x');  // more than one read takes
  // This is built with an explicit length, since the embedded NUL would end a C string.
  const std::string binary("a\0b\xFF", 4);
  dir_.write("large", large);
  dir_.write("binary", binary);
  dir_.write("empty", "");
  dir_.make_dir("folder");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);  // must not block the reader
  dir_.symlink("large", "link");

  EXPECT_EQ(read("large"), large);
  EXPECT_EQ(read("binary"), binary);
  EXPECT_EQ(read("empty"), "");
  // A symlink is followed to its target.
  EXPECT_EQ(read("link"), large);
  for (const char* unreadable : {"missing", "folder", "fifo"}) {
    // A missing name, a folder and a FIFO each give nullopt, by path and by entry alike.
    EXPECT_EQ(read(unreadable), std::nullopt) << unreadable;
  }
}

TEST_F(ReadFileTest, AFileLargerThanTheLimitIsNotRead) {
  dir_.write("file", std::string(5000, 'x'));
  EXPECT_EQ(read("file", 5000), std::string(5000, 'x'));
  // The limit is inclusive: a 5000-byte file passes with a limit of 5000 and fails with 4999.
  EXPECT_EQ(read("file", 4999), std::nullopt);
  // Taken for regular from a folder listing, the file is not measured first: the limit still
  // holds while reading.
  FileDescriptor folder(::open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_EQ(read_file_at(folder.get(), "file", true, 4999), std::nullopt);
  EXPECT_EQ(read_file_at(folder.get(), "file", true, 5000), std::string(5000, 'x'));
  // A FIFO put in the place of a listed file is read without waiting for a writer: nothing.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(read_file_at(folder.get(), "fifo", true, 10), "");
}

class ReplaceFileTest : public ::testing::Test {
 protected:
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    // Every entry is listed, so a leftover temporary file would show up.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  static mode_t mode_of(const std::filesystem::path& path) {
    struct stat info {};
    // lstat describes a link itself, not its target.
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode;
  }

  testing::ScratchDir dir_;
};

TEST_F(ReplaceFileTest, PutsANewFileInPlaceKeepingThePermissions) {
  const std::filesystem::path file = dir_ / "state.json";
  ASSERT_TRUE(replace_file(file, "first"));
  EXPECT_EQ(testing::read_file(file), "first");
  EXPECT_EQ(mode_of(file) & 07777, 0600u);  // a new file is its owner's alone

  // The mode is changed so the next replacement shows that the current mode carries over, rather
  // than the 0600 of a new file.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  const std::string large(300'000, 'y');
  ASSERT_TRUE(replace_file(file, large));
  EXPECT_EQ(testing::read_file(file), large);
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file, not the old one rewritten
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(names(), std::vector<std::string>{"state.json"});  // nothing left beside it
}

TEST_F(ReplaceFileTest, ALinkInItsPlaceIsReplacedNotFollowed) {
  dir_.write("target", "kept");
  dir_.symlink("target", "link");
  ASSERT_TRUE(replace_file(dir_ / "link", "new"));
  // The link itself became a regular file.
  EXPECT_TRUE(S_ISREG(mode_of(dir_ / "link")));
  EXPECT_EQ(testing::read_file(dir_ / "link"), "new");
  // The link's old target is left untouched.
  EXPECT_EQ(testing::read_file(dir_ / "target"), "kept");
}

TEST_F(ReplaceFileTest, AFailureLeavesWhatWasThereAndNoTemporaryFile) {
  struct Case {
    const char* name;
    const char* error;
  };
  dir_.make_dir("folder");
  dir_.write("folder/inside", "x");
  const Case cases[] = {
      {"folder", "cannot replace"},                     // a folder cannot be renamed over
      {"missing/file", "cannot create a file beside"},  // no folder to put it in
  };
  for (const Case& c : cases) {
    Status replaced = replace_file(dir_ / c.name, "new");
    ASSERT_FALSE(replaced) << c.name;
    // Each error begins with a fixed phrase, and the detail after it is not checked.
    EXPECT_TRUE(replaced.error().starts_with(c.error)) << replaced.error();
  }
  EXPECT_EQ(testing::read_file(dir_ / "folder/inside"), "x");
  // Nothing was created: no temporary file and no missing folder.
  EXPECT_EQ(names(), std::vector<std::string>{"folder"});
}

TEST(WriteAll, SaysWhyAWriteFailed) {
  FileDescriptor full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full.is_open());
  errno = 0;
  EXPECT_FALSE(write_all(full.get(), "x"));
  // write_all leaves errno as the failed write set it, and /dev/full fails every write with
  // ENOSPC.
  EXPECT_EQ(errno, ENOSPC);
  FileDescriptor null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  // 1 << 20 bytes (1 MiB) are all written to /dev/null.
  EXPECT_TRUE(write_all(null.get(), std::string(1 << 20, 'z')));
}

}  // namespace
}  // namespace kivo
