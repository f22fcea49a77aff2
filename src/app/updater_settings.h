#pragma once

// What an updater is built from: the "updater" module settings and the running version.

#include <expected>
#include <string>

#include "config/app_context.h"
#include "config/semver.h"

namespace kivo {

struct UpdaterConfig {
  std::string endpoint;    // the release description's address
  std::string public_key;  // base64 of a minisign public-key file
  SemVer running_version;
};

// Reads the settings; an error when they are missing or the public key is not a minisign key.
std::expected<UpdaterConfig, std::string> read_updater_config(const AppContext& context);

}  // namespace kivo
