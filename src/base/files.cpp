#include "base/files.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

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

std::string system_error(std::string_view what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

// Beside the file, hidden: a crash's leftover is not taken for one of the folder's own files.
std::string temporary_name_pattern(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const std::string hidden = name.starts_with('.') ? name : "." + name;
  return (path.parent_path() / (hidden + ".XXXXXX")).string();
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

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

Status replace_file(const std::filesystem::path& path, std::string_view bytes) {
  std::string temp = temporary_name_pattern(path);
  FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.is_open()) {
    return std::unexpected(system_error("cannot create a file beside", path.string()));
  }

  auto failed = [&temp](std::string_view what) {
    Status failure = std::unexpected(system_error(what, temp));
    ::unlink(temp.c_str());
    return failure;
  };
  if (!write_all(fd.get(), bytes)) return failed("cannot write");
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && ::fchmod(fd.get(), old.st_mode & 07777) != 0) {
    return failed("cannot set the permissions of");
  }
  // On the disk before the rename, so that a crash leaves the old file or the whole new one.
  if (::fsync(fd.get()) != 0 || !fd.close()) return failed("cannot write");
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    Status failure = std::unexpected(system_error("cannot replace", path.string()));
    ::unlink(temp.c_str());
    return failure;
  }
  return {};
}

}  // namespace kivo
