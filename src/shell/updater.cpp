#include "shell/updater.h"

#include <unistd.h>

namespace kivo {

DownloadedArchive::~DownloadedArchive() {
  if (!path_.empty()) {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace kivo
