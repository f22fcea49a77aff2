/*
 * Removes the archive file when an archive with a path is destroyed.
 */
#include "shell/updater.h"

namespace kivo {

DownloadedArchive::~DownloadedArchive() {
  if (!path_.empty()) {
    std::error_code ec;
    // Uses the error_code overload, so a failed removal does not throw.
    std::filesystem::remove(path_, ec);
  }
}

}  // namespace kivo
