#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/image.h"
#include "config/build_config.h"
#include "config/grants.h"
#include "config/semver.h"
#include "web/url.h"

namespace kivo {

// Module settings by module name, each as the JSON its module reads.
using PluginSettings = std::unordered_map<std::string, nlohmann::json>;

struct AppSettings {
  std::optional<std::string> product_name;
  std::optional<std::string> version;  // the modules compare the package's parsed version instead
  std::string identifier;
  Url app_url;
  // The bundle's icon files and its packaging values describe the application as it is installed,
  // not how it runs: nothing in the running program reads them. The bundle and the desktop entry
  // are made from icons/ and the same configuration values when the program is built
  // (src/qt/modules/packaging.cmake).
  std::vector<std::string> icon_paths;
  PluginSettings plugins;
  build::PackagingValues packaging;
};

// The application as a package. The modules report its name and compare its version (the app
// module's queries, the updater); the authors, the description and the package name complete the
// description, and nothing in the running program reads them.
struct PackageDescription {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

// Everything the application is built with, assembled once at start-up and only read afterwards.
struct AppContext {
  AppSettings settings;
  PackageDescription package;
  const RgbaImage* default_window_icon =
      nullptr;  // the static DEFAULT_WINDOW_ICON; never null here
  PageGrants grants;
};

// Assembles the context from the compiled-in values. A value that does not parse is a broken
// build: the process aborts with the parser's message.
AppContext build_app_context();

}  // namespace kivo
