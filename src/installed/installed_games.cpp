#include "installed/installed_games.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <unordered_set>

#include "installed/path_components.h"
#include "installed/text_file.h"
#include "installed/unicode_text.h"
#include "installed/vdf.h"
#include "kivo/build_config.h"

namespace kivo {
namespace {

constexpr std::array<std::string_view, 3> STEAM_ROOTS = {
    "Library/Application Support/Steam", ".steam/steam", ".local/share/Steam"};
constexpr std::string_view EPIC_MANIFESTS = "Library/Application Support/Epic/EpicGamesLauncher/Data/Manifests";

std::string join_path(std::string_view folder, std::string_view relative) {
  if (folder.empty() || relative.starts_with('/')) return std::string(relative);
  std::string out(folder);
  if (out.back() != '/') out += '/';
  out += relative;
  return out;
}

bool is_directory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The names in a folder in the order the file system lists them; empty when it cannot be listed.
std::vector<std::string> list_directory(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (size_t hit; (hit = text.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
    out.append(text.substr(pos, hit - pos));
    out.append(to);
  }
  out.append(text.substr(pos));
  return out;
}

bool is_steam_tool(std::string_view app_id) {
  return std::find(STEAM_TOOL_APPIDS.begin(), STEAM_TOOL_APPIDS.end(), app_id) !=
         STEAM_TOOL_APPIDS.end();
}

// Runtimes, compatibility layers and VR support install like games but are not played.
bool is_steam_support_package(std::string_view name) {
  const std::string lower = to_lowercase(name);
  return lower.find("redistributable") != std::string::npos || lower.starts_with("proton") ||
         lower.find("steam linux runtime") != std::string::npos ||
         lower.find("steamvr") != std::string::npos;
}

InstalledGame steam_record(std::string_view app_id, std::string_view name) {
  const std::string images = std::string("https://") + std::string(build::STEAM_CDN_HOST) +
                             "/steam/apps/" + std::string(app_id);
  InstalledGame game = nlohmann::json::object();
  game["header"] = images + "/header.jpg";
  game["id"] = "steam:" + std::string(app_id);
  game["image"] = images + "/library_600x900.jpg";
  game["launch"] = "steam://rungameid/" + std::string(app_id);
  game["name"] = std::string(name);
  game["source"] = "steam";
  return game;
}

void append_steam_games(const std::string& home, std::vector<InstalledGame>& games) {
  std::unordered_set<std::string> seen_app_ids;
  for (const std::string& library : steam_library_folders(home)) {
    const std::string steamapps = join_path(library, "steamapps");
    for (const std::string& file_name : list_directory(steamapps)) {
      const std::string name_text = to_string_lossy(file_name);
      if (!name_text.starts_with("appmanifest_") || !name_text.ends_with(".acf")) continue;
      const auto text = read_text_file(join_path(steamapps, file_name));
      if (!text) continue;
      const auto app_ids = vdf_values(*text, "appid");
      const auto names = vdf_values(*text, "name");
      if (app_ids.empty() || names.empty()) continue;
      const std::string_view app_id = app_ids.front();
      const std::string_view name = names.front();
      if (is_steam_tool(app_id) || is_steam_support_package(name)) continue;
      if (!seen_app_ids.emplace(app_id).second) continue;
      games.push_back(steam_record(app_id, name));
    }
  }
}

// The extension of a file name as the platform defines it: after the last ".", unless that "."
// begins the name.
std::optional<std::string_view> file_extension(std::string_view file_name) {
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return file_name.substr(dot + 1);
}

std::string string_member(const nlohmann::json& value, const char* key) {
  if (!value.is_object()) return {};
  const auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// Epic lists add-ons, engines and applications beside games; only the "games" category counts.
bool passes_categories(const nlohmann::json& manifest) {
  if (!manifest.is_object()) return true;
  const auto it = manifest.find("AppCategories");
  if (it == manifest.end() || !it->is_array()) return true;
  return std::any_of(it->begin(), it->end(),
                     [](const nlohmann::json& c) { return c.is_string() && c == "games"; });
}

std::optional<InstalledGame> epic_record(const std::string& text) {
  const nlohmann::json manifest = nlohmann::json::parse(text, nullptr, false);
  if (manifest.is_discarded()) return std::nullopt;
  const std::string display_name = string_member(manifest, "DisplayName");
  const std::string catalog_namespace = string_member(manifest, "CatalogNamespace");
  const std::string catalog_item_id = string_member(manifest, "CatalogItemId");
  const std::string app_name = string_member(manifest, "AppName");
  if (!passes_categories(manifest)) return std::nullopt;
  if (display_name.empty() || app_name.empty()) return std::nullopt;

  InstalledGame game = nlohmann::json::object();
  game["id"] = "epic:" + app_name;
  game["launch"] = std::string(build::EPIC_LAUNCHER_SCHEME) + "://apps/" + catalog_namespace +
                   "%3A" + catalog_item_id + "%3A" + app_name + "?action=launch&silent=true";
  game["name"] = display_name;
  game["source"] = "epic";
  return game;
}

void append_epic_games(const std::string& home, std::vector<InstalledGame>& games) {
  const std::string folder = join_path(home, EPIC_MANIFESTS);
  for (const std::string& file_name : list_directory(folder)) {
    const auto extension = file_extension(file_name);
    if (!extension || !is_valid_utf8(*extension) || *extension != "item") continue;
    const auto text = read_text_file(join_path(folder, file_name));
    if (!text) continue;
    if (auto game = epic_record(*text)) games.push_back(std::move(*game));
  }
}

}  // namespace

std::vector<std::string> steam_library_folders(const std::string& home) {
  std::vector<std::string> libraries;
  for (const std::string_view relative : STEAM_ROOTS) {
    const std::string root = join_path(home, relative);
    if (!is_directory(join_path(root, "steamapps"))) continue;
    libraries.push_back(root);
    const auto text = read_text_file(join_path(root, "steamapps/libraryfolders.vdf"));
    if (!text) continue;
    for (const std::string_view path : vdf_values(*text, "path")) {
      // The library list is written with Windows-style escaping of backslashes.
      libraries.push_back(replace_all(path, "\\\\", "\\"));
    }
  }
  if (libraries.size() >= 2) {
    std::stable_sort(libraries.begin(), libraries.end(), [](const auto& a, const auto& b) {
      return compare_paths(a, b) < 0;
    });
    const auto last = std::unique(libraries.begin(), libraries.end(), [](const auto& a, const auto& b) {
      return compare_paths(a, b) == 0;
    });
    libraries.erase(last, libraries.end());
  }
  return libraries;
}

void sort_games_by_name(std::vector<InstalledGame>& games) {
  std::vector<std::string> keys;
  keys.reserve(games.size());
  for (const InstalledGame& game : games) {
    const auto it = game.is_object() ? game.find("name") : game.end();
    keys.push_back(it != game.end() && it->is_string()
                       ? to_lowercase(it->get_ref<const std::string&>())
                       : std::string());
  }
  std::vector<size_t> order(games.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return keys[a] < keys[b]; });
  std::vector<InstalledGame> sorted;
  sorted.reserve(games.size());
  for (const size_t i : order) sorted.push_back(std::move(games[i]));
  games = std::move(sorted);
}

std::string scan_installed_games_in(const std::optional<std::string>& home) {
  std::vector<InstalledGame> games;
  if (home) {
    append_steam_games(*home, games);
    append_epic_games(*home, games);
  }
  sort_games_by_name(games);
  try {
    return nlohmann::json(std::move(games)).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception&) {
    return "[]";
  }
}

std::string scan_installed_games() {
  const char* home = std::getenv("HOME");
  return scan_installed_games_in(home ? std::optional<std::string>(home) : std::nullopt);
}

}  // namespace kivo
