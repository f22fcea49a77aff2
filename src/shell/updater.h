#pragma once

// The self-updater module as the core sees it: the shell builds one from the updater settings
// (the endpoint and the public key), and the update flow drives it step by step. The flow, not
// the updater, verifies the signature, so that nothing is installed without that check.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "base/file_descriptor.h"
#include "base/status.h"
#include "config/semver.h"

namespace kivo {

// A release offered by the update endpoint for this platform.
struct UpdateRelease {
  SemVer version;
  std::string notes;
  std::string pub_date;
  std::string target;     // the platform key it was found under, such as "linux-x86_64"
  std::string url;        // where the archive is
  std::string signature;  // base64 of the text of the archive's minisign signature file

  friend bool operator==(const UpdateRelease&, const UpdateRelease&) = default;
};

// The downloaded archive: a temporary file beside the installation. It stays open while the value
// lives, so that its creator's lock (see lock_work_item) keeps another attempt's clean-up away from
// it, and it is removed when the value is dropped.
class DownloadedArchive {
 public:
  DownloadedArchive(std::filesystem::path path, FileDescriptor fd)
      : path_(std::move(path)), fd_(std::move(fd)) {}
  DownloadedArchive(DownloadedArchive&& other) noexcept
      : path_(std::move(other.path_)), fd_(std::move(other.fd_)) {
    other.path_.clear();
  }
  DownloadedArchive& operator=(DownloadedArchive&&) = delete;
  DownloadedArchive(const DownloadedArchive&) = delete;
  ~DownloadedArchive();

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_.get(); }

 private:
  std::filesystem::path path_;
  FileDescriptor fd_;  // closed after the file is removed, so the lock outlasts the file
};

class Updater {
 public:
  virtual ~Updater() = default;

  // Asks the endpoint; nullopt when it offers no release newer than the running version.
  virtual std::expected<std::optional<UpdateRelease>, std::string> check() = 0;
  // The archive, written to a temporary file as it arrives so that memory does not grow with it.
  virtual std::expected<DownloadedArchive, std::string> download(const UpdateRelease& release) = 0;
  // The key every release must be signed with: the base64 of a minisign public-key file.
  virtual std::string public_key() const = 0;
  // Replaces the installed application with the verified archive's content.
  virtual Status install(const UpdateRelease& release, const std::filesystem::path& archive) = 0;
};

}  // namespace kivo
