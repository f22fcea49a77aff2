#pragma once

// The games installed through the Steam client and the Epic Games Launcher, found by reading the
// files those launchers keep under the home folder, reported to the main page as one JSON text.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installed/installed_game.h"

namespace kivo {

// Steam's own tools (runtimes, Proton builds, the SDK redistributables) that have app manifests
// like games but are not games.
inline constexpr std::array<std::string_view, 8> STEAM_TOOL_APPIDS = {
    "228980", "1070560", "1391110", "1628350", "1493710", "250820", "1826330", "2180100"};

// The installed games under $HOME as a compact JSON array sorted by name; "[]" when HOME is
// unset or nothing is found. Never fails: whatever cannot be read contributes nothing.
std::string scan_installed_games();

// The same scan with the home folder given; nullopt stands for an unset HOME.
std::string scan_installed_games_in(const std::optional<std::string>& home);

// The Steam library folders under the home folder: every Steam root that has a steamapps folder,
// and every "path" its libraryfolders.vdf names, sorted by path and without duplicates.
std::vector<std::string> steam_library_folders(const std::string& home);

}  // namespace kivo
