#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/file_descriptor.h"

namespace kivo {
namespace {

// Most files read whole are a few kilobytes: one read takes them.
constexpr size_t FIRST_READ_BYTES = 16 * 1024;

// O_NONBLOCK keeps the open itself, and any read, from waiting on a FIFO.
constexpr int READ_FLAGS = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

std::optional<std::string> read_open_file(const FileDescriptor& fd, bool known_regular,
                                          size_t max_bytes) {
  if (!fd.is_open()) return std::nullopt;
  // One byte past the limit tells a file that grew beyond it since it was measured.
  const size_t capacity = max_bytes == NO_FILE_SIZE_LIMIT ? max_bytes : max_bytes + 1;
  size_t expected = FIRST_READ_BYTES;
  if (!known_regular) {
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (static_cast<unsigned long long>(info.st_size) > max_bytes) return std::nullopt;
    // One byte more than its size, so that the first read already meets the end.
    expected = static_cast<size_t>(info.st_size) + 1;
  }

  std::string text;
  text.resize(std::min(expected, capacity));
  size_t used = 0;
  for (;;) {
    if (used == text.size()) {
      if (text.size() > max_bytes) return std::nullopt;
      text.resize(text.size() > capacity / 2 ? capacity : text.size() * 2);
    }
    const size_t wanted = text.size() - used;
    const ssize_t n = ::read(fd.get(), text.data() + used, wanted);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    used += static_cast<size_t>(n);
    // A regular file gives less than asked only at its end.
    if (static_cast<size_t>(n) < wanted) break;
  }
  if (used > max_bytes) return std::nullopt;
  text.resize(used);
  return text;
}

}  // namespace

std::optional<std::string> read_file(const std::filesystem::path& path, size_t max_bytes) {
  return read_open_file(FileDescriptor(::open(path.c_str(), READ_FLAGS)), false, max_bytes);
}

std::optional<std::string> read_file_at(int dir_fd, const char* name, bool listed_as_regular,
                                        size_t max_bytes) {
  return read_open_file(FileDescriptor(::openat(dir_fd, name, READ_FLAGS)), listed_as_regular,
                        max_bytes);
}

}  // namespace kivo
