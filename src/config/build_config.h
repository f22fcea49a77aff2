#pragma once

// The deployment values the program was built with (configuration/, cmake/configuration.cmake).
// They are defined in one generated file per build of the program, so that builds differing only
// in these values (the end-to-end clients) share every other compiled file and only relink.
// Every definition is a constant, initialised before any code runs.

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

}  // namespace kivo::build
