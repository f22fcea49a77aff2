/*
 * Builds the AppContext once from the compiled-in build values. It holds settings with the app
 * URL, the icon list and the module settings, a package description with the parsed version, the
 * default icon and the compiled grants. A malformed app URL or version ends the process through
 * fatal.
 */
#include "config/app_context.h"

#include "base/fatal.h"
#include "config/build_config.h"
#include "config/default_window_icon.h"

namespace kivo {
namespace {

Url parse_app_url() {
  // The app URL is the service origin with /app appended; the access check compares only its
  // scheme, host and port.
  std::string text = std::string(build::SERVICE_ORIGIN) + "/app";
  auto url = parse_url(text);
  if (!url) fatal("app url: cannot parse " + text);
  return *std::move(url);
}

SemVer parse_package_version() {
  std::string text(build::VERSION);
  auto version = parse_semver_version(text);
  // A version not in MAJOR.MINOR.PATCH form, such as "1.2", aborts with "package version 1.2:
  // expected MAJOR.MINOR.PATCH".
  if (!version) fatal("package version " + text + ": " + version.error());
  return *std::move(version);
}

PluginSettings plugin_settings() {
  PluginSettings plugins;
  nlohmann::json deep_link = nlohmann::json::object();
  // Declares the build's single deep-link scheme under desktop.schemes.
  deep_link["desktop"] =
      nlohmann::json{{"schemes", nlohmann::json::array({build::DEEP_LINK_SCHEME})}};
  plugins.emplace("deep-link", std::move(deep_link));

  nlohmann::json updater = nlohmann::json::object();
  // The updater gets one endpoint (the service origin plus /desktop/latest.json) and the release
  // public key.
  updater["endpoints"] =
      nlohmann::json::array({std::string(build::SERVICE_ORIGIN) + "/desktop/latest.json"});
  updater["pubkey"] = std::string(build::RELEASE_PUBKEY);
  // The installer mode of a Windows build, declared with the module's other settings. The macOS
  // and Linux builds have no use for it: their updater reads only the endpoint and the key
  // (app/updater_settings.cpp).
  updater["windows"] = nlohmann::json{{"installMode", "passive"}};
  plugins.emplace("updater", std::move(updater));
  return plugins;
}

}  // namespace

AppContext build_app_context() {
  AppSettings settings{
      .product_name = std::string(build::PRODUCT_NAME),
      .version = std::string(build::VERSION),
      .identifier = std::string(build::IDENTIFIER),
      .app_url = parse_app_url(),
      .icon_paths = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                     "icons/icon.icns", "icons/icon.ico"},
      .plugins = plugin_settings(),
      .packaging = build::PACKAGING,
  };
  PackageDescription package{
      .name = std::string(build::PRODUCT_NAME),
      .version = parse_package_version(),
      .authors = "",
      .description = std::string(build::PRODUCT_NAME) + " desktop app",
      .package_name = "kivo",
  };
  return AppContext{
      .settings = std::move(settings),
      .package = std::move(package),
      .default_window_icon = &DEFAULT_WINDOW_ICON,
      .grants = build_page_grants(),
  };
}

}  // namespace kivo
