#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/install.h"

namespace kivo {
namespace {

using ArchivePtr = std::unique_ptr<struct archive, decltype(&archive_read_free)>;

std::string archive_error(struct archive* reader, std::string_view what) {
  const char* detail = archive_error_string(reader);
  return std::string(what) + (detail ? std::string(": ") + detail : std::string());
}

std::string system_error(std::string_view what, const std::filesystem::path& path) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

// The entry's path relative to the destination, "." and empty components dropped. Empty for the
// archive's root folder itself.
std::expected<std::filesystem::path, std::string> relative_entry_path(const char* name) {
  if (name == nullptr || *name == '\0') return std::unexpected("archive entry without a name");
  std::string_view text = name;
  if (text.front() == '/')
    return std::unexpected("archive entry has an absolute path: " + std::string(text));
  std::filesystem::path relative;
  while (!text.empty()) {
    size_t slash = text.find('/');
    std::string_view component = text.substr(0, slash);
    text = slash == std::string_view::npos ? std::string_view{} : text.substr(slash + 1);
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      return std::unexpected("archive entry leaves its folder: " + std::string(name));
    }
    relative /= component;
  }
  return relative;
}

// The folders are made writable while the archive is unpacked and get their own modes at the
// end, so that a read-only folder can still receive its files.
class FolderModes {
 public:
  void set(const std::filesystem::path& path, mode_t mode) {
    for (auto& [known, known_mode] : folders_) {
      if (known == path) {
        known_mode = mode;
        return;
      }
    }
    folders_.emplace_back(path, mode);
  }

  // The deepest folders change first, so that a folder without search permission is changed
  // only after everything inside it.
  std::expected<void, std::string> apply() {
    auto depth = [](const std::filesystem::path& path) {
      return std::distance(path.begin(), path.end());
    };
    std::stable_sort(folders_.begin(), folders_.end(),
                     [&](const auto& a, const auto& b) { return depth(a.first) > depth(b.first); });
    for (const auto& [path, mode] : folders_) {
      if (::chmod(path.c_str(), mode) != 0) {
        return std::unexpected(system_error("cannot set the mode of", path));
      }
    }
    return {};
  }

 private:
  std::vector<std::pair<std::filesystem::path, mode_t>> folders_;
};

constexpr mode_t PERMISSION_BITS = 0777;
constexpr mode_t IMPLICIT_FOLDER_MODE = 0755;

// Makes the folder and any missing parent. `mode` is the folder's own entry's mode; folders the
// archive does not list (parents, or the folder of a file) get an ordinary mode.
std::expected<void, std::string> make_folder(const std::filesystem::path& destination,
                                             const std::filesystem::path& relative,
                                             std::optional<mode_t> mode, FolderModes& modes) {
  std::filesystem::path path = destination;
  for (auto component = relative.begin(); component != relative.end(); ++component) {
    path /= *component;
    bool own_entry = mode && std::next(component) == relative.end();
    if (::mkdir(path.c_str(), 0700) == 0) {
      modes.set(path, own_entry ? *mode : IMPLICIT_FOLDER_MODE);
      continue;
    }
    struct stat info {};
    // Only a folder made here can already be there: no link is ever written.
    if (errno != EEXIST || ::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      return std::unexpected(system_error("cannot make the folder", path));
    }
    if (own_entry) modes.set(path, *mode);
  }
  return {};
}

std::expected<void, std::string> write_file(struct archive* reader,
                                            const std::filesystem::path& path, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(system_error("cannot create", path));
  std::expected<void, std::string> result;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    la_ssize_t count = archive_read_data(reader, buffer.data(), buffer.size());
    if (count == 0) break;
    if (count < 0) {
      result = std::unexpected(archive_error(reader, "archive data is damaged"));
      break;
    }
    const char* data = buffer.data();
    while (count > 0) {
      ssize_t written = ::write(fd, data, static_cast<size_t>(count));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        result = std::unexpected(system_error("cannot write", path));
        break;
      }
      data += written;
      count -= written;
    }
    if (!result) break;
  }
  // The new installation is renamed into place right after: its content must be on disk first.
  if (result && (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0)) {
    result = std::unexpected(system_error("cannot finish", path));
  }
  if (::close(fd) != 0 && result) result = std::unexpected(system_error("cannot close", path));
  return result;
}

}  // namespace

std::expected<void, std::string> unpack_archive(std::span<const uint8_t> archive,
                                                const std::filesystem::path& destination,
                                                mode_t destination_mode) {
  ArchivePtr reader(archive_read_new(), &archive_read_free);
  if (!reader) return std::unexpected("cannot read archives");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  if (archive_read_open_memory(reader.get(), archive.data(), archive.size()) != ARCHIVE_OK) {
    return std::unexpected(archive_error(reader.get(), "archive cannot be opened"));
  }

  FolderModes modes;
  modes.set(destination, destination_mode & PERMISSION_BITS);
  size_t files = 0;
  for (;;) {
    struct archive_entry* entry = nullptr;
    int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK)
      return std::unexpected(archive_error(reader.get(), "archive is damaged"));

    auto relative = relative_entry_path(archive_entry_pathname(entry));
    if (!relative) return std::unexpected(relative.error());
    mode_t mode = archive_entry_perm(entry) & PERMISSION_BITS;
    if (archive_entry_hardlink(entry) != nullptr) {
      return std::unexpected("archive entry is a link: " + relative->string());
    }
    switch (archive_entry_filetype(entry)) {
      case AE_IFDIR: {
        if (relative->empty()) {
          modes.set(destination, mode);
          break;
        }
        auto made = make_folder(destination, *relative, mode, modes);
        if (!made) return made;
        break;
      }
      case AE_IFREG: {
        if (relative->empty()) return std::unexpected("archive file entry without a name");
        if (relative->has_parent_path()) {
          auto made = make_folder(destination, relative->parent_path(), std::nullopt, modes);
          if (!made) return made;
        }
        auto written = write_file(reader.get(), destination / *relative, mode);
        if (!written) return written;
        ++files;
        break;
      }
      case AE_IFLNK:
        return std::unexpected("archive entry is a link: " + relative->string());
      default:
        return std::unexpected("archive entry is not a file or folder: " + relative->string());
    }
  }
  if (files == 0) return std::unexpected("archive holds no files");
  return modes.apply();
}

}  // namespace kivo
