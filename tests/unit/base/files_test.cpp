#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/file_descriptor.h"

namespace kivo {
namespace {

bool is_open(int fd) {
  return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

int open_null() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0) ADD_FAILURE() << "cannot open /dev/null";
  return fd;
}

TEST(FileDescriptor, ClosesWhatItOwnsOnceWhoeverOwnsItLast) {
  int fd = open_null();
  {
    FileDescriptor first(fd);
    FileDescriptor second(std::move(first));
    EXPECT_FALSE(first.is_open());
    FileDescriptor third;
    third = std::move(second);
    EXPECT_EQ(third.get(), fd);
    EXPECT_TRUE(is_open(fd));
  }
  EXPECT_FALSE(is_open(fd));

  // Taking over another descriptor closes the one held before.
  int held = open_null();
  int other = open_null();
  {
    FileDescriptor owner(held);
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
  EXPECT_TRUE(failed.close());
}

}  // namespace
}  // namespace kivo
