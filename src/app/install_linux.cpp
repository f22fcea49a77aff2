#if !defined(__APPLE__)

#include <sys/stat.h>
#include <unistd.h>

#include "app/install.h"

namespace kivo {

Status install_update_bundle(const std::filesystem::path& archive,
                             const Installation& installation) {
  const std::filesystem::path& installed = installation.folder;
  struct stat info {};
  if (::stat(installed.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return std::unexpected("the installation " + installed.string() + " is not a folder");
  }
  auto staging = make_sibling_folder(installed, "new");
  if (!staging) return std::unexpected(staging.error());
  auto lock = lock_work_item(*staging);
  if (!lock) {
    remove_tree(*staging);
    return std::unexpected(lock.error());
  }
  // The new folder keeps the installed one's mode unless the archive gives its own.
  auto result = unpack_archive(archive, *staging, info.st_mode, ArchiveLinks::refused);
  // Without the program at its place the restart would find nothing to start.
  if (result) result = check_program(*staging, installation.program);
  if (result) result = swap_in(*staging, installed);
  if (!result) remove_tree(*staging);
  return result;
}

std::expected<Installation, std::string> current_installation() {
  std::error_code ec;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("cannot find the running program: " + ec.message());
  return Installation{executable.parent_path(), executable.filename()};
}

}  // namespace kivo

#endif
