#if defined(__APPLE__)

#include <mach-o/dyld.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "app/install.h"

namespace kivo {

// The archive holds one bundle, "Name.app/...". It is unpacked into a holding folder beside the
// running bundle and the bundle inside is swapped with the running one.
Status install_update_bundle(const std::filesystem::path& archive,
                             const Installation& installation) {
  const std::filesystem::path& installed = installation.folder;
  auto holder = make_sibling_folder(installed, "new");
  if (!holder) return std::unexpected(holder.error());
  auto lock = lock_work_item(*holder);
  if (!lock) {
    remove_tree(*holder);
    return std::unexpected(lock.error());
  }
  // A bundle's frameworks link their current version (Versions/Current -> A).
  auto result = unpack_archive(archive, *holder, 0700, ArchiveLinks::inside_top_folder);
  if (result) {
    std::vector<std::filesystem::path> entries;
    std::error_code ec;
    // Non-throwing iteration: an exception must not leave the update thread.
    for (std::filesystem::directory_iterator it(*holder, ec), end; !ec && it != end;
         it.increment(ec)) {
      entries.push_back(it->path());
    }
    if (ec || entries.size() != 1 || entries[0].extension() != ".app" ||
        !std::filesystem::is_directory(std::filesystem::symlink_status(entries[0], ec)) || ec) {
      result = std::unexpected("the archive does not hold exactly one .app bundle");
    } else {
      // Without the program at its place the restart would find nothing to start.
      result = check_program(entries[0], installation.program);
      if (result) result = swap_in(entries[0], installed);
    }
  }
  remove_tree(*holder);  // after a swap it holds the old bundle
  return result;
}

std::expected<Installation, std::string> current_installation() {
  uint32_t size = 0;
  _NSGetExecutablePath(nullptr, &size);
  std::string path(size, '\0');
  if (_NSGetExecutablePath(path.data(), &size) != 0) {
    return std::unexpected("cannot find the running program");
  }
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) {
    return std::unexpected("cannot find the running program");
  }
  // Name.app/Contents/MacOS/executable
  std::filesystem::path executable = resolved;
  std::filesystem::path bundle = executable.parent_path().parent_path().parent_path();
  if (bundle.extension() != ".app") {
    return std::unexpected("the running program is not inside an .app bundle");
  }
  return Installation{bundle, executable.lexically_relative(bundle)};
}

}  // namespace kivo

#endif
