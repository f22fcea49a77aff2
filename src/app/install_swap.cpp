#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/install.h"
#include "base/file_descriptor.h"

namespace kivo {
namespace {

std::string system_error(std::string_view what, const std::filesystem::path& path) {
  return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

std::filesystem::path without_trailing_slash(const std::filesystem::path& path) {
  std::filesystem::path normal = path.lexically_normal();
  return normal.has_filename() ? normal : normal.parent_path();
}

// Makes a finished rename durable: the folder that holds both names is flushed.
void sync_folder(const std::filesystem::path& folder) {
  const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.is_open()) ::fsync(fd.get());
}

// Exchanges the two names in one step where the system can; false with errno set otherwise.
bool exchange_names(const std::filesystem::path& a, const std::filesystem::path& b) {
#if defined(__linux__)
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
#elif defined(__APPLE__)
  return ::renamex_np(a.c_str(), b.c_str(), RENAME_SWAP) == 0;
#else
  errno = ENOSYS;
  return false;
#endif
}

std::string work_prefix(const std::filesystem::path& target, std::string_view purpose) {
  return "." + target.filename().string() + "." + std::string(purpose) + "-";
}

// What an attempt makes beside the installation, by purpose; other names there are left alone.
constexpr std::string_view DOWNLOAD = "download";
constexpr std::string_view NEW_FOLDER = "new";

}  // namespace

void remove_tree(const std::filesystem::path& path) {
  std::error_code ec;
  auto status = std::filesystem::symlink_status(path, ec);
  if (ec) return;
  if (std::filesystem::is_directory(status)) {
    // A read-only folder must become writable before its entries can go.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::vector<std::filesystem::path> children;
    for (auto it = std::filesystem::directory_iterator(path, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      children.push_back(it->path());
    }
    for (const auto& child : children) remove_tree(child);
  }
  std::filesystem::remove(path, ec);
}

std::expected<std::filesystem::path, std::string> make_sibling_folder(
    const std::filesystem::path& installed, std::string_view purpose) {
  std::filesystem::path target = without_trailing_slash(installed);
  std::string pattern = (target.parent_path() / (work_prefix(target, purpose) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return std::unexpected(system_error("cannot make a folder beside", target));
  }
  return std::filesystem::path(pattern);
}

std::expected<FileDescriptor, std::string> lock_work_item(const std::filesystem::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.is_open()) return std::unexpected(system_error("cannot open", path));
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    return std::unexpected(system_error("cannot lock", path));
  }
  return fd;
}

std::expected<DownloadedArchive, std::string> make_download_file(
    const std::filesystem::path& installed) {
  std::filesystem::path target = without_trailing_slash(installed);
  std::string pattern =
      (target.parent_path() / (work_prefix(target, DOWNLOAD) + "XXXXXX")).string();
  FileDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd.is_open()) return std::unexpected(system_error("cannot make a file beside", target));
  // Locked before anything is written; a clean-up that got in first has removed the file, which
  // the download then fills unseen: the verification reads it back by name and fails.
  DownloadedArchive archive(pattern, std::move(fd));
  if (::flock(archive.fd(), LOCK_EX | LOCK_NB) != 0) {
    return std::unexpected(system_error("cannot lock", pattern));
  }
  return archive;
}

void remove_stale_work(const std::filesystem::path& installed) {
  std::filesystem::path target = without_trailing_slash(installed);
  std::vector<std::string> prefixes = {work_prefix(target, DOWNLOAD),
                                       work_prefix(target, NEW_FOLDER)};
  std::vector<std::filesystem::path> stale;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(target.parent_path(), ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    std::string name = it->path().filename().string();
    for (const auto& prefix : prefixes) {
      if (name.starts_with(prefix) && name.size() == prefix.size() + 6) stale.push_back(it->path());
    }
  }
  for (const auto& path : stale) {
    // An attempt that still works in it holds its lock. It is removed under the lock, so that no
    // later attempt takes it meanwhile.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.is_open() && ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    remove_tree(path);
  }
}

Status swap_in_by_renames(const std::filesystem::path& staged,
                          const std::filesystem::path& installed) {
  std::filesystem::path target = without_trailing_slash(installed);
  auto old = make_sibling_folder(target, "old");
  if (!old) return std::unexpected(old.error());
  // The empty placeholder is replaced by the old installation in one rename.
  if (::rename(target.c_str(), old->c_str()) != 0) {
    std::string error = system_error("cannot move aside", target);
    ::rmdir(old->c_str());
    return std::unexpected(error);
  }
  if (::rename(staged.c_str(), target.c_str()) != 0) {
    std::string error = system_error("cannot move in place", staged);
    ::rename(old->c_str(), target.c_str());
    return std::unexpected(error);
  }
  sync_folder(target.parent_path());
  remove_tree(*old);
  return {};
}

Status swap_in(const std::filesystem::path& staged, const std::filesystem::path& installed) {
  std::filesystem::path target = without_trailing_slash(installed);
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return std::unexpected("the installation " + target.string() + " is not a folder");
  }
  if (exchange_names(staged, target)) {
    sync_folder(target.parent_path());
    remove_tree(staged);  // it now holds the old installation
    return {};
  }
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP) {
    return std::unexpected(system_error("cannot swap in", target));
  }
  return swap_in_by_renames(staged, target);
}

}  // namespace kivo
