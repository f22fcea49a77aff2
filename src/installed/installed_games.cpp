#include "installed/installed_games.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <unordered_set>

#include "base/files.h"
#include "base/text.h"
#include "config/build_config.h"
#include "installed/epic_manifest.h"
#include "installed/path_components.h"
#include "installed/vdf.h"

namespace kivo {
namespace {

constexpr std::array<std::string_view, 3> STEAM_ROOTS = {"Library/Application Support/Steam",
                                                         ".steam/steam", ".local/share/Steam"};
constexpr std::string_view EPIC_MANIFESTS =
    "Library/Application Support/Epic/EpicGamesLauncher/Data/Manifests";

// Larger than any library list or manifest the launchers write by several orders of magnitude.
constexpr size_t MAX_LAUNCHER_FILE_BYTES = size_t{16} << 20;

// A launcher's file as UTF-8 text; none when it could not be read whole or is not UTF-8. The scan
// runs on a background thread and reads whatever it finds under HOME: the reader neither blocks on
// a FIFO nor balloons on a huge file.
std::optional<std::string> launcher_text(std::optional<std::string> bytes) {
  if (!bytes || !is_valid_utf8(*bytes)) return std::nullopt;
  return bytes;
}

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

// Calls fn(dir_fd, name, listed_as_regular) for each entry of a folder, in the order the file
// system lists them; nothing when the folder cannot be listed.
template <class Fn>
void for_each_entry(const std::string& folder, Fn&& fn) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const int dir_fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    fn(dir_fd, entry->d_name, entry->d_type == DT_REG);
  }
  ::closedir(dir);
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
  const std::string images =
      "https://" + std::string(build::STEAM_CDN_HOST) + "/steam/apps/" + std::string(app_id);
  return InstalledGame{
      .header = images + "/header.jpg",
      .id = "steam:" + std::string(app_id),
      .image = images + "/library_600x900.jpg",
      .launch = "steam://rungameid/" + std::string(app_id),
      .name = std::string(name),
      .source = "steam",
  };
}

// The game an app manifest describes, unless it is a tool, a runtime or an app id already seen.
std::optional<InstalledGame> steam_game(int dir_fd, const char* file_name, bool regular,
                                        std::unordered_set<std::string>& seen_app_ids) {
  // The name's bytes serve: turning them into text replaces only non-ASCII bytes, and the
  // prefix and suffix are ASCII.
  const std::string_view name_bytes = file_name;
  if (!name_bytes.starts_with("appmanifest_") || !name_bytes.ends_with(".acf")) return std::nullopt;
  const auto text =
      launcher_text(read_file_at(dir_fd, file_name, regular, MAX_LAUNCHER_FILE_BYTES));
  if (!text) return std::nullopt;
  const auto app_id = vdf_first_value(*text, "appid");
  const auto name = vdf_first_value(*text, "name");
  if (!app_id || !name) return std::nullopt;
  if (is_steam_tool(*app_id) || is_steam_support_package(*name)) return std::nullopt;
  // Only a manifest that gets this far claims its app id.
  if (!seen_app_ids.emplace(*app_id).second) return std::nullopt;
  return steam_record(*app_id, *name);
}

void append_steam_games(const std::string& home, InstalledGames& games) {
  std::unordered_set<std::string> seen_app_ids;
  for (const std::string& library : steam_library_folders(home)) {
    for_each_entry(join_path(library, "steamapps"),
                   [&](int dir_fd, const char* file_name, bool regular) {
                     if (auto game = steam_game(dir_fd, file_name, regular, seen_app_ids)) {
                       games.push_back(std::move(*game));
                     }
                   });
  }
}

// The extension of a file name as the platform defines it: after the last ".", unless that "."
// begins the name.
std::optional<std::string_view> file_extension(std::string_view file_name) {
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return file_name.substr(dot + 1);
}

std::optional<InstalledGame> epic_record(const std::string& text) {
  auto manifest = parse_epic_manifest(text);
  // Epic lists add-ons, engines and applications beside games; only the "games" category counts.
  if (!manifest || !manifest->categorised_as_game) return std::nullopt;
  if (manifest->display_name.empty() || manifest->app_name.empty()) return std::nullopt;
  return InstalledGame{
      .id = "epic:" + manifest->app_name,
      .launch = std::string(build::EPIC_LAUNCHER_SCHEME) + "://apps/" +
                manifest->catalog_namespace + "%3A" + manifest->catalog_item_id + "%3A" +
                manifest->app_name + "?action=launch&silent=true",
      .name = std::move(manifest->display_name),
      .source = "epic",
  };
}

void append_epic_games(const std::string& home, InstalledGames& games) {
  for_each_entry(
      join_path(home, EPIC_MANIFESTS), [&](int dir_fd, const char* file_name, bool regular) {
        const auto extension = file_extension(file_name);
        if (!extension || !is_valid_utf8(*extension) || *extension != "item") return;
        const auto text =
            launcher_text(read_file_at(dir_fd, file_name, regular, MAX_LAUNCHER_FILE_BYTES));
        if (!text) return;
        if (auto game = epic_record(*text)) games.push_back(std::move(*game));
      });
}

}  // namespace

std::vector<std::string> steam_library_folders(const std::string& home) {
  std::vector<std::string> libraries;
  for (const std::string_view relative : STEAM_ROOTS) {
    const std::string root = join_path(home, relative);
    if (!is_directory(join_path(root, "steamapps"))) continue;
    libraries.push_back(root);
    const auto text = launcher_text(
        read_file(join_path(root, "steamapps/libraryfolders.vdf"), MAX_LAUNCHER_FILE_BYTES));
    if (!text) continue;
    for (const std::string_view path : vdf_values(*text, "path")) {
      // The library list is written with Windows-style escaping of backslashes.
      libraries.push_back(replace_all(path, "\\\\", "\\"));
    }
  }
  if (libraries.size() >= 2) {
    // Components are taken once per path, not once per comparison: a library list may be long.
    // They point into `libraries`, which stays put while the order is worked out.
    std::vector<std::vector<std::string_view>> components;
    components.reserve(libraries.size());
    for (const std::string& path : libraries) components.push_back(path_components(path));
    std::vector<size_t> order(libraries.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return compare_components(components[a], components[b]) < 0;
    });
    std::vector<std::string> sorted;
    for (size_t i = 0; i < order.size(); ++i) {
      if (i > 0 && compare_components(components[order[i - 1]], components[order[i]]) == 0) {
        continue;
      }
      sorted.push_back(libraries[order[i]]);
    }
    libraries = std::move(sorted);
  }
  return libraries;
}

std::string scan_installed_games_in(const std::optional<std::string>& home) {
  InstalledGames games;
  if (home) {
    append_steam_games(*home, games);
    append_epic_games(*home, games);
  }
  sort_games_by_name(games);
  // Every text in the records comes from a file that was checked to be UTF-8, so writing the
  // array cannot fail.
  return installed_games_json(games);
}

std::string scan_installed_games() {
  const char* home = std::getenv("HOME");
  return scan_installed_games_in(home ? std::optional<std::string>(home) : std::nullopt);
}

}  // namespace kivo
