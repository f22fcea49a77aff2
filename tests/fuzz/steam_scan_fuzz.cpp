// The installed-games scan over a scratch home folder whose launcher files come from the input:
// Steam's libraryfolders.vdf, two app manifests (one in a second library that the list may name
// as "{home}/library") and an Epic Games manifest. The scan changes nothing on disk and gives the
// same answer twice; its answer is a JSON array of records with exactly their keys in byte order
// (Epic records without header and image), sorted by lower-cased name, with no Steam app id
// twice; the library folders are sorted by path, without duplicates.
//
// Input: the four files' bytes, separated by the part separator.

#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <set>

#include "base/text.h"
#include "fuzz_support.h"
#include "installed/installed_games.h"
#include "installed/path_components.h"

namespace {

using kivo::fuzz::printable;

std::string replace_all(std::string_view text, std::string_view from, const std::string& to) {
  std::string out;
  size_t pos = 0;
  for (size_t at; (at = text.find(from, pos)) != std::string_view::npos; pos = at + from.size()) {
    out.append(text.substr(pos, at - pos)).append(to);
  }
  return out.append(text.substr(pos));
}

void make_folders(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = kivo::fuzz::split_parts(kivo::fuzz::as_text(data, size), 4);
  static const kivo::fuzz::ScratchDir HOME("home");
  HOME.clear();
  const std::filesystem::path& home = HOME.path();
  const std::filesystem::path steamapps = home / ".local/share/Steam/steamapps";
  const std::filesystem::path library = home / "library/steamapps";
  const std::filesystem::path epic =
      home / "Library/Application Support/Epic/EpicGamesLauncher/Data/Manifests";
  make_folders(steamapps);
  make_folders(library);
  make_folders(epic);
  kivo::fuzz::write_file(steamapps / "libraryfolders.vdf",
                         replace_all(parts[0], "{home}", home.string()));
  kivo::fuzz::write_file(steamapps / "appmanifest_570.acf", parts[1]);
  kivo::fuzz::write_file(library / "appmanifest_1091500.acf", parts[2]);
  kivo::fuzz::write_file(epic / "Fortnite.item", parts[3]);
  const kivo::fuzz::TreeSnapshot before = kivo::fuzz::snapshot_tree(home);

  const std::string what = printable(kivo::fuzz::as_text(data, size));
  const std::string scan = kivo::scan_installed_games_in(home.string());
  FUZZ_CHECK(kivo::scan_installed_games_in(home.string()) == scan,
             "a second scan differs: " + what);
  const std::string difference =
      kivo::fuzz::tree_difference(before, kivo::fuzz::snapshot_tree(home));
  FUZZ_CHECK(difference.empty(), "the scan changed " + difference);

  const auto games = nlohmann::ordered_json::parse(scan, nullptr, false);
  FUZZ_CHECK(games.is_array(), printable(scan));
  std::optional<std::string> previous_name;
  std::set<std::string> steam_ids;
  for (const auto& game : games) {
    FUZZ_CHECK(game.is_object(), printable(scan));
    std::vector<std::string> keys;
    for (const auto& [key, value] : game.items()) {
      FUZZ_CHECK(value.is_string(), printable(scan));
      keys.push_back(key);
    }
    const std::string source = game.value("source", "");
    const std::vector<std::string> expected =
        source == "epic"
            ? std::vector<std::string>{"id", "launch", "name", "source"}
            : std::vector<std::string>{"header", "id", "image", "launch", "name", "source"};
    FUZZ_CHECK(source == "epic" || source == "steam", printable(scan));
    FUZZ_CHECK(keys == expected, printable(scan));
    if (source == "steam") {
      FUZZ_CHECK(steam_ids.insert(game["id"].get<std::string>()).second,
                 "twice: " + printable(scan));
    }
    const std::string name = kivo::to_lowercase(game["name"].get<std::string>());
    FUZZ_CHECK(!previous_name || *previous_name <= name, "unsorted: " + printable(scan));
    previous_name = name;
  }

  const std::vector<std::string> libraries = kivo::steam_library_folders(home.string());
  for (size_t i = 1; i < libraries.size(); ++i) {
    FUZZ_CHECK(kivo::compare_paths(libraries[i - 1], libraries[i]) < 0,
               printable(libraries[i - 1]) + " before " + printable(libraries[i]));
  }
  return 0;
}
