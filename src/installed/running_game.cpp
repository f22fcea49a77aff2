/*
 * Turns the process list into at most one detected game. game_name_of names a process by the first
 * rule that matches. The rules are its lower-cased executable name in the known-games table, then
 * Minecraft when a Java process has a Minecraft marker in its arguments, then the folder its
 * executable lies in under a launcher's install tree. detect_running_game gathers processes that
 * share a name into one candidate, keeps each candidate's earliest start, and returns the
 * candidate whose earliest start is the latest.
 */
#include "installed/running_game.h"

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <string_view>

#include "base/text.h"
#include "installed/known_games.h"
#include "installed/path_components.h"

namespace kivo {
namespace {

// Compared with the lower-cased process name, so only lower-case spellings are listed.
constexpr std::array<std::string_view, 4> JAVA_NAMES = {"java", "javaw", "java.exe", "javaw.exe"};
// Each marker is searched for anywhere inside each lower-cased argument, not matched whole.
constexpr std::array<std::string_view, 2> MINECRAFT_MARKERS = {"net.minecraft", ".minecraft"};
constexpr std::string_view MINECRAFT = "Minecraft";

bool is_non_game_name(std::string_view lower) {
  return std::find(NON_GAME_NAMES.begin(), NON_GAME_NAMES.end(), lower) != NON_GAME_NAMES.end();
}

std::optional<std::string> known_executable(std::string_view lower_name) {
  // The first matching entry wins, so a duplicated executable keeps its first display name.
  for (const auto& [executable, display] : KNOWN_GAME_EXECUTABLES) {
    if (executable == lower_name) return std::string(display);
  }
  return std::nullopt;
}

bool runs_minecraft(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(), [](const std::string& arg) {
    const std::string lower = to_lowercase(to_string_lossy(arg));
    return std::any_of(MINECRAFT_MARKERS.begin(), MINECRAFT_MARKERS.end(),
                       [&](std::string_view m) { return lower.find(m) != std::string::npos; });
  });
}

using Components = std::vector<std::string_view>;

// The index of the first component equal to one of the anchors ignoring ASCII case.
std::optional<size_t> find_anchor(const Components& parts,
                                  std::initializer_list<std::string_view> anchors) {
  for (size_t i = 0; i < parts.size(); ++i) {
    for (const std::string_view anchor : anchors) {
      if (equals_ignore_ascii_case(parts[i], anchor)) return i;
    }
  }
  return std::nullopt;
}

// The trimmed folder name right after an anchor, unless it is empty or names no game.
std::optional<std::string> folder_after(const Components& parts, size_t index,
                                        std::initializer_list<std::string_view> not_games) {
  // Reached when the anchor is the last component, for example a path ending in "Epic Games".
  if (index >= parts.size()) return std::nullopt;
  const std::string_view folder = trim_whitespace(parts[index]);
  if (folder.empty()) return std::nullopt;
  const std::string lower = to_lowercase(folder);
  if (is_non_game_name(lower)) return std::nullopt;
  // not_games is compared with the lower-cased folder, so its entries must be lower case.
  if (std::find(not_games.begin(), not_games.end(), lower) != not_games.end()) return std::nullopt;
  return std::string(folder);
}

std::optional<std::string> steam_folder(const Components& parts) {
  const auto anchor = find_anchor(parts, {"steamapps"});
  // Needs "common" and one more component after the anchor; with "steamapps" second to last,
  // anchor + 2 equals the size and nothing is found.
  if (!anchor || *anchor + 2 >= parts.size()) return std::nullopt;
  if (!equals_ignore_ascii_case(parts[*anchor + 1], "common")) return std::nullopt;
  const size_t third = *anchor + 2;
  // An executable lying directly in "common" is not a game's folder.
  if (trim_whitespace(parts[third]).find('.') != std::string_view::npos &&
      third + 1 == parts.size()) {
    return std::nullopt;
  }
  return folder_after(parts, third, {});
}

std::optional<std::string> install_folder_game(const std::string& exe) {
  const std::string path = to_string_lossy(exe);
  const Components parts = path_components(path);
  if (auto name = steam_folder(parts)) return name;
  // The launchers are tried in a fixed order, so a path holding both a Steam and an Epic anchor
  // yields the Steam folder.
  if (const auto i = find_anchor(parts, {"Epic Games"})) {
    if (auto name = folder_after(parts, *i + 1, {"launcher"})) return name;
  }
  if (const auto i = find_anchor(parts, {"GOG Games", "GOG Galaxy"})) {
    if (auto name = folder_after(parts, *i + 1, {"games", "galaxy"})) return name;
  }
  if (const auto i = find_anchor(parts, {"Riot Games"})) {
    if (auto name = folder_after(parts, *i + 1, {"riot client"})) return name;
  }
  return std::nullopt;
}

uint64_t seconds_to_ms(uint64_t seconds) {
  constexpr uint64_t MAX = std::numeric_limits<uint64_t>::max();
  // Saturates rather than wrapping, so an extreme start time still sorts as the latest.
  return seconds > MAX / 1000 ? MAX : seconds * 1000;
}

}  // namespace

std::optional<std::string> game_name_of(const ProcessInfo& process) {
  const std::string name = to_lowercase(to_string_lossy(process.name));
  if (auto known = known_executable(name)) return known;
  if (std::find(JAVA_NAMES.begin(), JAVA_NAMES.end(), name) != JAVA_NAMES.end() &&
      runs_minecraft(process.args)) {
    return std::string(MINECRAFT);
  }
  // Only a process whose executable path could be read reaches the folder checks.
  if (!process.exe) return std::nullopt;
  return install_folder_game(*process.exe);
}

std::optional<DetectedGame> detect_running_game(const std::vector<ProcessInfo>& processes) {
  // Ordered by name, so equal start times resolve the same way on every pass.
  std::map<std::string, DetectedGame, std::less<>> candidates;
  for (const ProcessInfo& process : processes) {
    auto name = game_name_of(process);
    if (!name) continue;
    const uint64_t started_at_ms = seconds_to_ms(process.start_time);
    // An existing candidate is left untouched; the name is moved in only when the entry is new.
    auto [it, added] = candidates.try_emplace(*name);
    DetectedGame& game = it->second;
    if (added) {
      game.name = std::move(*name);
      game.started_at_ms = started_at_ms;
    }
    game.pids.push_back(process.pid);
    // With processes started at 100 s and then 90 s, the game's start becomes 90000 ms.
    game.started_at_ms = std::min(game.started_at_ms, started_at_ms);
  }

  const DetectedGame* latest = nullptr;
  for (const auto& [name, game] : candidates) {
    // The map iterates in ascending name order and the comparison is strict, so on equal starts
    // the first name is kept.
    if (latest == nullptr || game.started_at_ms > latest->started_at_ms) latest = &game;
  }
  if (latest == nullptr) return std::nullopt;
  return *latest;
}

}  // namespace kivo
