#pragma once

// The deployment values the program was built with (configuration/, cmake/configuration.cmake).
// They are defined in one generated file per build of the program, so that builds differing only
// in these values (the end-to-end clients) share every other compiled file and only relink.
// Every definition is a constant, initialised before any code runs.

#include <cstdint>
#include <string_view>

namespace kivo::build {

extern const std::string_view SERVICE_ORIGIN;
extern const std::string_view SERVICE_HOST;
extern const std::string_view SERVICE_WWW_HOST;
extern const std::string_view IDENTIFIER;
extern const std::string_view VERSION;
extern const std::string_view RELEASE_PUBKEY;
extern const std::string_view AUTH_DOMAIN;
extern const std::string_view GOOGLE_SIGNIN_HOST;
extern const std::string_view APPLE_ID_HOST;
extern const std::string_view APPLE_AUTH_HOST;
extern const std::string_view MUSIC_HOST;
extern const std::string_view STEAM_CDN_HOST;
extern const std::string_view EPIC_LAUNCHER_SCHEME;
extern const int UPDATE_FIRST_DELAY_SECONDS;
extern const std::string_view EXTRA_CA_CERT_FILE;

// What the application calls itself and declares to the operating system; the packaging files
// are generated from the same values.
extern const std::string_view PRODUCT_NAME;
// The URL scheme of the application's own links (kivo://...), which the deep-link module
// registers and the main window keeps out of the browser.
extern const std::string_view DEEP_LINK_SCHEME;

// Values that describe the application bundle and its installer image; nothing in the running
// program reads them. The bundle's Info.plist declares the minimum macOS version from the same
// configuration value (src/qt/modules/packaging.cmake). The Linux package release, the second
// minimum version and the disk image's window and icon places are for the Linux package and the
// disk image, which are packed outside this build (a release here is an archive, scripts/release):
// they are declared so that whoever packs those finds them beside the rest.
struct PackagingValues {
  std::string_view linux_package_release;
  std::string_view macos_minimum_system_version;
  std::string_view secondary_minimum_system_version;
  uint32_t dmg_window_width;
  uint32_t dmg_window_height;
  int32_t dmg_app_x;
  int32_t dmg_app_y;
  int32_t dmg_applications_link_x;
  int32_t dmg_applications_link_y;
};
extern const PackagingValues PACKAGING;

}  // namespace kivo::build
