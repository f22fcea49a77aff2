#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/grants.h"
#include "config/semver.h"
#include "shell/image.h"
#include "web/url.h"

namespace kivo {

// Module settings by module name, each as the JSON its module reads.
using PluginSettings = std::unordered_map<std::string, nlohmann::json>;

// Values that describe the application bundle and its installer image. Nothing in the running
// program reads them; packaging does.
struct PackagingValues {
  std::string linux_package_release = "1";
  // The program needs 10.15; a bundle that declared less would let older systems start it and
  // fail. The bundle's Info.plist declares the same.
  std::string macos_minimum_system_version = "10.15";
  std::string secondary_minimum_system_version = "15.0";
  uint32_t dmg_window_width = 660;
  uint32_t dmg_window_height = 400;
  int32_t dmg_app_x = 180;
  int32_t dmg_app_y = 170;
  int32_t dmg_applications_link_x = 480;
  int32_t dmg_applications_link_y = 170;
};

struct AppSettings {
  std::optional<std::string> product_name;
  std::optional<std::string> version;
  std::string identifier;
  Url app_url;
  std::vector<std::string> icon_paths;
  PluginSettings plugins;
  bool freeze_prototype = false;
  PackagingValues packaging;
};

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
