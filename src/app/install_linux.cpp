#if !defined(__APPLE__)

#include <sys/stat.h>

#include "app/install.h"

namespace kivo {

std::expected<void, std::string> install_update_bundle(std::span<const uint8_t> archive,
                                                       const std::filesystem::path& installed) {
  struct stat info {};
  if (::stat(installed.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return std::unexpected("the installation " + installed.string() + " is not a folder");
  }
  auto staging = make_sibling_folder(installed, "new");
  if (!staging) return std::unexpected(staging.error());
  // The new folder keeps the installed one's mode unless the archive gives its own.
  auto result = unpack_archive(archive, *staging, info.st_mode);
  if (result) result = swap_in(*staging, installed);
  if (!result) remove_tree(*staging);
  return result;
}

std::expected<std::filesystem::path, std::string> current_installation() {
  std::error_code ec;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("cannot find the running program: " + ec.message());
  return executable.parent_path();
}

}  // namespace kivo

#endif
