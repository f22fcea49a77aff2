#include "installed/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/file_descriptor.h"
#include "base/text.h"

namespace kivo {
namespace {

// Launcher files are a few kilobytes: one read takes most of them whole.
constexpr size_t FIRST_READ_BYTES = 16 * 1024;

std::optional<std::string> read_open_file(int fd, bool known_regular, size_t max_bytes) {
  size_t expected = FIRST_READ_BYTES;
  if (!known_regular) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    if (static_cast<unsigned long long>(info.st_size) > max_bytes) return std::nullopt;
    expected = static_cast<size_t>(info.st_size) + 1;
  }

  std::string text;
  text.resize(std::min(expected, max_bytes + 1));
  size_t used = 0;
  for (;;) {
    if (used == text.size()) {
      if (text.size() > max_bytes) return std::nullopt;
      text.resize(std::min(text.size() * 2, max_bytes + 1));
    }
    const size_t wanted = text.size() - used;
    const ssize_t n = ::read(fd, text.data() + used, wanted);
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
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

// O_NONBLOCK keeps the open itself, and any read, from waiting on a FIFO.
constexpr int OPEN_FLAGS = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

}  // namespace

std::optional<std::string> read_text_file(const std::string& path, size_t max_bytes) {
  const FileDescriptor fd(::open(path.c_str(), OPEN_FLAGS));
  if (fd.get() < 0) return std::nullopt;
  return read_open_file(fd.get(), false, max_bytes);
}

std::optional<std::string> read_text_file_at(int dir_fd, const char* name, bool listed_as_regular,
                                             size_t max_bytes) {
  const FileDescriptor fd(::openat(dir_fd, name, OPEN_FLAGS));
  if (fd.get() < 0) return std::nullopt;
  return read_open_file(fd.get(), listed_as_regular, max_bytes);
}

}  // namespace kivo
