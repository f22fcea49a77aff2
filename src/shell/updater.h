#pragma once

// The self-updater module as the core sees it: the shell builds one from the updater settings
// (the endpoint and the public key), and the update flow drives it step by step. The flow, not
// the updater, verifies the signature, so that nothing is installed without that check.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

class Updater {
 public:
  virtual ~Updater() = default;

  // Asks the endpoint; nullopt when it offers no release newer than the running version.
  virtual std::expected<std::optional<UpdateRelease>, std::string> check() = 0;
  // The archive's bytes, held in memory until the installation.
  virtual std::expected<std::vector<uint8_t>, std::string> download(
      const UpdateRelease& release) = 0;
  // The key every release must be signed with: the base64 of a minisign public-key file.
  virtual std::string public_key() const = 0;
  // Replaces the installed application with the verified archive's content.
  virtual std::expected<void, std::string> install(const UpdateRelease& release,
                                                   std::span<const uint8_t> archive) = 0;
};

}  // namespace kivo
