#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/install.h"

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
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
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
  std::string pattern = (target.parent_path() / ("." + target.filename().string() + "." +
                                                 std::string(purpose) + "-XXXXXX"))
                            .string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return std::unexpected(system_error("cannot make a folder beside", target));
  }
  return std::filesystem::path(pattern);
}

std::expected<void, std::string> swap_in_by_renames(const std::filesystem::path& staged,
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

std::expected<void, std::string> swap_in(const std::filesystem::path& staged,
                                         const std::filesystem::path& installed) {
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
