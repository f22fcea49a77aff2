/*
 * Tests the installed-game scanner against a throwaway home folder. Helpers write launcher files
 * under a TempDir, and scan_installed_games_in or scan_installed_games turns them into a JSON
 * array string. names_of and ids_of parse that string back so tests can check content and order.
 * Games on the STEAM side come from appmanifest files in each folder that steam_library_folders
 * returns, and games on the EPIC side come from .item JSON files. Other tests cover name sorting,
 * deduplication by app id, filtering of tools, hostile files, and the JSON writing helpers on
 * their own.
 */
#include "installed/installed_games.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "kivo/build_config.h"
#include "temp_dir.h"

namespace kivo {
namespace {

using testing::TempDir;
using namespace std::literals;

// A STEAM root relative to the home folder; tests join it with home / or with string
// concatenation.
constexpr std::string_view STEAM = ".local/share/Steam";
// The folder, relative to home, whose .item files the scanner reads as EPIC manifests.
constexpr std::string_view EPIC =
    "Library/Application Support/Epic/EpicGamesLauncher/Data/Manifests";

// Builds a minimal tab-separated manifest. The name is pasted in raw, so quotes or backslashes in
// it are not escaped, which the escaping test relies on.
std::string manifest(std::string_view app_id, std::string_view name) {
  return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + std::string(app_id) +
         "\"\n\t\"Universe\"\t\t\"1\"\n\t\"name\"\t\t\"" + std::string(name) +
         "\"\n\t\"StateFlags\"\t\t\"4\"\n}\n";
}

// The library is relative to home: library STEAM with id 730 writes
// .local/share/Steam/steamapps/appmanifest_730.acf.
void add_steam_game(const TempDir& home, std::string_view library, std::string_view app_id,
                    std::string_view name) {
  home.write(std::string(library) + "/steamapps/appmanifest_" + std::string(app_id) + ".acf",
             manifest(app_id, name));
}

// Writes each path verbatim in a numbered block with CRLF line ends, so a caller wanting a
// backslash in the file must double it in the path.
std::string library_list(const std::vector<std::string>& paths) {
  std::string text = "\"libraryfolders\"\r\n{\r\n";
  for (size_t i = 0; i < paths.size(); ++i) {
    text += "\t\"" + std::to_string(i) + "\"\r\n\t{\r\n\t\t\"path\"\t\t\"" + paths[i] +
            "\"\r\n\t\t\"label\"\t\t\"\"\r\n\t}\r\n";
  }
  return text + "}";  // the launcher leaves the last line without a line feed
}

// The names of the scanned games, in the order of the result.
std::vector<std::string> names_of(const std::string& json_text) {
  std::vector<std::string> names;
  // at() throws if an element has no name, which fails the test rather than skipping the entry.
  for (const auto& game : nlohmann::json::parse(json_text)) names.push_back(game.at("name"));
  return names;
}

std::vector<std::string> ids_of(const std::string& json_text) {
  std::vector<std::string> ids;
  // Same as names_of but collects the id member, for tests where the order is checked separately
  // or not at all.
  for (const auto& game : nlohmann::json::parse(json_text)) ids.push_back(game.at("id"));
  return ids;
}

// Pins the exact output: keys in alphabetical order, header and image only on the STEAM record,
// and the EPIC launch link joining namespace, item id and app name with %3A. The STEAM record
// comes first because its lowercased name is smaller.
TEST(ScanInstalledGames, WritesTheRecordsByteForByte) {
  TempDir home;
  add_steam_game(home, STEAM, "730", "Counter-Strike 2");
  home.write(std::string(EPIC) + "/A1B2.item",
             R"({"FormatVersion":0,"DisplayName":"Fortnite","CatalogNamespace":"fn",)"
             R"("CatalogItemId":"4fe75bbc5a674f4f9b356b5c90567da5","AppName":"Fortnite",)"
             R"("AppCategories":["public","games","applications"]})");
  // Both the header.jpg and library_600x900.jpg links are built on this prefix.
  const std::string cdn = "https://" + std::string(build::STEAM_CDN_HOST) + "/steam/apps/730/";
  EXPECT_EQ(
      scan_installed_games_in(home.path()),
      R"([{"header":")" + cdn + R"(header.jpg","id":"steam:730","image":")" + cdn +
          R"(library_600x900.jpg","launch":"steam://rungameid/730","name":"Counter-Strike 2",)"
          R"("source":"steam"},{"id":"epic:Fortnite","launch":")" +
          std::string(build::EPIC_LAUNCHER_SCHEME) +
          R"(://apps/fn%3A4fe75bbc5a674f4f9b356b5c90567da5%3AFortnite?action=launch&silent=true",)"
          R"("name":"Fortnite","source":"epic"}])");
}

TEST(ScanInstalledGames, ReadsHomeFromTheEnvironment) {
  TempDir home;
  // Uses .steam/steam rather than STEAM, so a second root location is found through HOME too.
  add_steam_game(home, ".steam/steam", "440", "Team Fortress 2");
  const char* saved = std::getenv("HOME");
  // Copied at once, because setenv may invalidate the pointer getenv returned.
  const std::string saved_home = saved ? saved : "";

  ::setenv("HOME", home.path().c_str(), 1);
  EXPECT_EQ(names_of(scan_installed_games()), std::vector<std::string>{"Team Fortress 2"});
  ::unsetenv("HOME");
  // With HOME unset, the scan yields an empty array, the same as passing nullopt.
  EXPECT_EQ(scan_installed_games(), "[]");
  EXPECT_EQ(scan_installed_games_in(std::nullopt), "[]");

  // Restores HOME only if it was set; otherwise it stays unset as it was found.
  if (saved) ::setenv("HOME", saved_home.c_str(), 1);
}

TEST(ScanInstalledGames, EmptyHomeGivesEmptyList) {
  TempDir home;
  EXPECT_EQ(scan_installed_games_in(home.path()), "[]");
  // A home that does not exist gives an empty array, not an error.
  EXPECT_EQ(scan_installed_games_in(home / "does-not-exist"), "[]");
}

// The roots found on disk are merged with the library list's paths. Repeated slashes and a
// trailing slash collapse into the same root, lib2 appears once, and missing-lib is kept though
// absent. The file's doubled backslashes come back single.
TEST(SteamLibraryFolders, MergesRootsAndListsSortedWithoutDuplicates) {
  TempDir home;
  home.make_dir("Library/Application Support/Steam");  // no steamapps: not a root
  home.make_dir(".steam/steam/steamapps");             // a root without a library list
  home.write(std::string(STEAM) + "/steamapps/libraryfolders.vdf",
             library_list({home / STEAM, home / "lib2", home / ".local//share/Steam/",
                           "D:\\\\Games\\\\Steam", home / "missing-lib", home / "lib2"}));
  // Sorted by components: every path under home precedes the drive path, since a root sorts before
  // a name.
  EXPECT_EQ(steam_library_folders(home.path()),
            (std::vector<std::string>{home / ".local/share/Steam", home / ".steam/steam",
                                      home / "lib2", home / "missing-lib", "D:\\Games\\Steam"}));
}

TEST(SteamLibraryFolders, UnreadableOrOddLibraryListsStillKeepTheRoot) {
  TempDir home;
  // A folder named like the library list cannot be read, yet the root itself is still returned.
  home.make_dir(std::string(STEAM) + "/steamapps/libraryfolders.vdf");  // a folder, not a file
  EXPECT_EQ(steam_library_folders(home.path()), std::vector<std::string>{home / STEAM});

  TempDir latin1;
  // No enclosing block and a path holding a lone high byte that is not valid UTF-8: the entry is
  // dropped, the root is kept.
  latin1.write(std::string(STEAM) + "/steamapps/libraryfolders.vdf", "\"path\" \"/Spi\xE9le\"\n");
  EXPECT_EQ(steam_library_folders(latin1.path()), std::vector<std::string>{latin1 / STEAM});

  TempDir fifo;
  fifo.make_dir(std::string(STEAM) + "/steamapps");
  // A FIFO would block a plain open; the call must return with just the root.
  ASSERT_EQ(::mkfifo((fifo / STEAM).append("/steamapps/libraryfolders.vdf").c_str(), 0600), 0);
  EXPECT_EQ(steam_library_folders(fifo.path()), std::vector<std::string>{fifo / STEAM});
}

// Drops come from the id alone (1391110 has a game-like name) and from the name,
// case-insensitively ("PROTON 9.0"). A tool word placed later in the name, as in "Super Proton
// Game", keeps the game.
TEST(ScanInstalledGames, SkipsSteamToolsAndRuntimes) {
  TempDir home;
  const std::vector<std::pair<std::string, std::string>> manifests = {
      {"228980", "Steamworks Common Redistributables"},
      {"1070560", "Steam Linux Runtime"},
      {"1391110", "A tool id with a game's name"},
      {"101", "Proton Experimental"},
      {"102", "PROTON 9.0"},
      {"103", "Steam Linux Runtime 3.0 (sniper)"},
      {"104", "SteamVR"},
      {"105", "Microsoft DirectX Redistributable"},
      {"106", "Super Proton Game"},
      {"107", "Portal 2"},
  };
  // Every manifest goes into the single STEAM library.
  for (const auto& [id, name] : manifests) add_steam_game(home, STEAM, id, name);
  EXPECT_THAT(names_of(scan_installed_games_in(home.path())),
              ::testing::ElementsAre("Portal 2", "Super Proton Game"));
}

TEST(ScanInstalledGames, ReportsEachAppIdOnceFromTheFirstLibrary) {
  TempDir home;
  // The list names b-lib before a-lib, but the libraries are sorted, so a-lib is scanned first and
  // wins id 10.
  home.write(std::string(STEAM) + "/steamapps/libraryfolders.vdf",
             library_list({home / "b-lib", home / "a-lib"}));
  add_steam_game(home, "b-lib", "10", "From B");
  add_steam_game(home, "a-lib", "10", "From A");
  // A manifest dropped for want of a name does not claim its app id.
  home.write("a-lib/steamapps/appmanifest_20.acf", "\"appid\" \"20\"\n");
  add_steam_game(home, "b-lib", "20", "Twenty");
  // A tool's manifest does not claim the id either.
  add_steam_game(home, "a-lib", "30", "Proton 8");
  add_steam_game(home, "b-lib", "30", "Thirty");
  // Each id appears once. Ids 20 and 30 fall back to b-lib because a-lib's copies were dropped.
  EXPECT_THAT(ids_of(scan_installed_games_in(home.path())),
              ::testing::UnorderedElementsAre("steam:10", "steam:20", "steam:30"));
  // Order is by lowercased name: "thirty" sorts before "twenty".
  EXPECT_THAT(names_of(scan_installed_games_in(home.path())),
              ::testing::ElementsAre("From A", "Thirty", "Twenty"));
}

// Only regular files named exactly appmanifest_*.acf in lowercase are read, and the id comes from
// the appid inside.
TEST(ScanInstalledGames, ReadsOnlyManifestFiles) {
  TempDir home;
  const std::string apps = std::string(STEAM) + "/steamapps/";
  home.write(apps + "appmanifest_1.acf.bak", manifest("1", "Backup"));
  home.write(apps + "APPMANIFEST_2.acf", manifest("2", "Capitals"));
  home.write(apps + "appmanifest_3.ACF", manifest("3", "Extension"));
  home.make_dir(apps + "appmanifest_4.acf");
  home.write(apps + "appmanifest_5.acf", "\"appid\" \"5\"\n");                  // no name
  home.write(apps + "appmanifest_6.acf", "\"name\" \"Six\"\n");                 // no app id
  home.write(apps + "appmanifest_7.acf", "\"appid\" \"7\"\n\"name\" \"Trunc");  // truncated
  home.write(apps + "appmanifest_8.acf", manifest("8", "Caf\xE9"));             // not UTF-8
  // Empty values are accepted: this gives id "steam:" with an empty name, which sorts first.
  home.write(apps + "appmanifest_9.acf", "\"appid\" \"\"\n\"name\" \"\"\n");    // empty values
  // The file name carries no number, yet the record gets id steam:0 from its contents.
  home.write(apps + "appmanifest_.acf", manifest("0", "No Number"));
  EXPECT_EQ(ids_of(scan_installed_games_in(home.path())),
            (std::vector<std::string>{"steam:", "steam:0"}));
}

TEST(ScanInstalledGames, HostileFilesNarrowTheResultWithoutBlocking) {
  TempDir home;
  const std::string apps = std::string(STEAM) + "/steamapps/";
  add_steam_game(home, STEAM, "1", "Survivor");
  // Larger than any manifest could be.
  std::string huge = manifest("2", "Huge");
  // 17u << 20 appends 17,825,792 spaces (17 MiB), a size the test expects to be skipped.
  huge.append(17u << 20, ' ');
  home.write(apps + "appmanifest_2.acf", huge);
  // Would block a plain open, or never end.
  ASSERT_EQ(::mkfifo((home / apps).append("appmanifest_3.acf").c_str(), 0600), 0);
  home.symlink("/dev/zero", apps + "appmanifest_4.acf");
  home.symlink("appmanifest_5.acf", apps + "appmanifest_5.acf");  // a loop
  // NUL bytes are text; a very long line is read whole.
  home.write(apps + "appmanifest_6.acf", manifest("6", std::string_view("Nul\0Game", 8)));
  // A name of 1 << 20 = 1,048,576 bytes.
  home.write(apps + "appmanifest_7.acf", manifest("7", std::string(1 << 20, 'L')));
  // Libraries that loop or vanish.
  home.symlink("loop-a", "loop-b");
  home.symlink("loop-b", "loop-a");
  // The link resolves to itself, so self-lib/steamapps never reaches a folder.
  home.symlink("steamapps", "self-lib/steamapps");
  home.write(apps + "libraryfolders.vdf",
             library_list({home / "loop-a", home / "self-lib", home / "gone"}));

  const auto games = nlohmann::json::parse(scan_installed_games_in(home.path()));
  // Only manifests 1, 6 and 7 survive; every other file and library is skipped without failing the
  // scan.
  ASSERT_EQ(games.size(), 3u);
  // A run of 'L' sorts before "nul…", which sorts before "survivor".
  EXPECT_EQ(games[0]["name"], std::string(1 << 20, 'L'));
  EXPECT_EQ(games[1]["name"], std::string("Nul\0Game", 8));
  EXPECT_EQ(games[2]["name"], "Survivor");
}

// When AppCategories is an array, it must hold the exact string "games"; a string or an object
// counts as no filter. The file must hold exactly one valid UTF-8 JSON object with string
// DisplayName and non-empty AppName at the top level.
TEST(ScanInstalledGames, EpicManifestRules) {
  TempDir home;
  auto item = [&](std::string_view file, std::string_view json) {
    home.write(std::string(EPIC) + "/" + std::string(file), json);
  };
  item("ok.item",
       R"({"DisplayName":"Plain","AppName":"plain","CatalogNamespace":"n","CatalogItemId":"i"})");
  item("games.item", R"({"DisplayName":"Games","AppName":"games","AppCategories":["games"]})");
  item("mixed.item", R"({"DisplayName":"Mixed","AppName":"mixed","AppCategories":[1,"games"]})");
  item("empty-cats.item", R"({"DisplayName":"EmptyCats","AppName":"ec","AppCategories":[]})");
  item("app.item", R"({"DisplayName":"App","AppName":"app","AppCategories":["applications"]})");
  item("case.item", R"({"DisplayName":"Case","AppName":"case","AppCategories":["Games"]})");
  item("cats-string.item", R"({"DisplayName":"CatString","AppName":"cs","AppCategories":"none"})");
  item("no-display.item", R"({"AppName":"nodisplay"})");
  item("empty-app.item", R"({"DisplayName":"EmptyApp","AppName":""})");
  item("number-name.item", R"({"DisplayName":5,"AppName":"num"})");
  item("array.item", R"([{"DisplayName":"Array","AppName":"array"}])");
  item("broken.item", R"({"DisplayName":"Broken","AppName":"broken")");
  item("trailing.item", R"({"DisplayName":"Trailing","AppName":"trailing"} x)");
  // Not exactly one JSON value either: a byte-order mark before it, a NUL byte and more after it.
  item("bom.item", "\xEF\xBB\xBF{\"DisplayName\":\"Bom\",\"AppName\":\"bom\"}");
  item("nul.item", R"({"DisplayName":"Nul","AppName":"nul"})"
                   "\0"sv
                   R"({"more":1})");
  item("latin1.item", "{\"DisplayName\":\"Caf\xE9\",\"AppName\":\"latin1\"}");
  item("nested.item", R"({"Meta":{"DisplayName":"Nested","AppName":"nested"}})");
  item("nested-cats.item", R"({"DisplayName":"NC","AppName":"nc","AppCategories":[["games"]]})");
  // A member given twice counts with its last value.
  item("dup-name.item", R"({"DisplayName":"Dup","DisplayName":5,"AppName":"dup"})");
  item("dup-cats.item",
       R"({"DisplayName":"DC","AppName":"dc","AppCategories":["games"],"AppCategories":[]})");
  item("dup-cats2.item",
       R"({"DisplayName":"DC2","AppName":"dc2","AppCategories":[],"AppCategories":{}})");
  // 100,000 nested brackets; the scan is expected to finish normally and drop the file.
  item("deep.item", std::string(100000, '[') + std::string(100000, ']'));
  item("upper.ITEM", R"({"DisplayName":"Upper","AppName":"upper"})");
  // A file named only ".item" is not read.
  item(".item", R"({"DisplayName":"Dotfile","AppName":"dotfile"})");
  item("twice.item", R"({"DisplayName":"Plain","AppName":"plain"})");  // not deduplicated
  // A file name that is not valid UTF-8 still yields a record, as epic:odd.
  item("bad\xFF.item", R"({"DisplayName":"OddFileName","AppName":"odd"})");
  home.make_dir(std::string(EPIC) + "/folder.item");

  const std::string result = scan_installed_games_in(home.path());
  EXPECT_THAT(ids_of(result),
              ::testing::UnorderedElementsAre("epic:cs", "epic:dc2", "epic:games", "epic:mixed",
                                              "epic:odd", "epic:plain", "epic:plain"));
  // ok.item's namespace n and item id i join the app name with %3A.
  EXPECT_THAT(result, ::testing::HasSubstr(
                          "://apps/n%3Ai%3Aplain?action=launch&silent=true\",\"name\":\"Plain\""));
  // Without a namespace or item id, the empty parts leave %3A%3A in front of the app name.
  EXPECT_THAT(result, ::testing::HasSubstr("://apps/%3A%3Agames?action=launch&silent=true"));
}

TEST(ScanInstalledGames, EscapesNamesAsJsonAndKeepsOtherCharacters) {
  TempDir home;
  // The manifest's backslashes are not escapes: they reach the page as written.
  add_steam_game(home, STEAM, "1", "Say \\\"Hi\\\" \u00e9");
  home.write(std::string(EPIC) + "/x.item",
             R"({"DisplayName":"Tab\there\u0001\"q\"","AppName":"x"})");
  EXPECT_EQ(names_of(scan_installed_games_in(home.path())),
            (std::vector<std::string>{"Say \\\"Hi\\\" \u00e9", "Tab\there\x01\"q\""}));
  EXPECT_THAT(scan_installed_games_in(home.path()),
              ::testing::AllOf(::testing::HasSubstr(R"("name":"Say \\\"Hi\\\" )"
                                                    "\u00e9\""),
                               ::testing::HasSubstr(R"("name":"Tab\there\u0001\"q\"")")));
}

// Only ASCII is lowercased, so "Éclair" sorts after "Zed" by its first byte 0xC3. alpha and ALPHA
// tie, and the STEAM one stays first.
TEST(ScanInstalledGames, SortsByLowerCasedNameKeepingSteamBeforeEpicOnTies) {
  TempDir home;
  add_steam_game(home, STEAM, "1", "alpha");
  add_steam_game(home, STEAM, "2", "Beta");
  add_steam_game(home, STEAM, "3", "\u00c9clair");
  home.write(std::string(EPIC) + "/a.item", R"({"DisplayName":"ALPHA","AppName":"a"})");
  home.write(std::string(EPIC) + "/b.item", R"({"DisplayName":"aardvark","AppName":"b"})");
  home.write(std::string(EPIC) + "/c.item", R"({"DisplayName":"Zed","AppName":"c"})");
  EXPECT_EQ(names_of(scan_installed_games_in(home.path())),
            (std::vector<std::string>{"aardvark", "alpha", "ALPHA", "Beta", "Zed", "\u00c9clair"}));
}

TEST(SortGamesByName, OrdersByLowerCasedNameAndKeepsTiesInOrder) {
  InstalledGames games;
  for (const char* name : {"b", "B", "", "\u00c4", "a", "A"})
    games.push_back({.id = name, .name = name});
  sort_games_by_name(games);
  std::vector<std::string> names;
  for (const auto& game : games) names.push_back(game.name);
  // The sort is stable: "b" keeps its place before "B", and "a" before "A". "Ä" is not lowercased
  // and sorts last by its bytes.
  EXPECT_EQ(names, (std::vector<std::string>{"", "a", "A", "b", "B", "\u00c4"}));
}

TEST(InstalledGamesJson, EscapesLikeTheJsonWriter) {
  // Every ASCII character and some beyond, against nlohmann's compact writer.
  std::string all;
  // Starts at 1 because the NUL byte is appended separately below.
  for (int c = 1; c < 0x80; ++c) all += static_cast<char>(c);
  // Length 10 is NUL (1) + é (2) + U+2028 (3) + U+1F600 (4). The explicit length keeps the leading
  // NUL that the char pointer constructor would stop at.
  all += std::string("\0\u00e9\u2028\U0001F600", 10);
  std::string out;
  append_json_string(out, all);
  EXPECT_EQ(out, nlohmann::json(all).dump());

  // An empty list gives "[]".
  EXPECT_EQ(installed_games_json({}), "[]");
  // Empty header and image members are left out of the object, not written as empty strings.
  EXPECT_EQ(installed_games_json(
                {InstalledGame{.id = "epic:a", .launch = "l", .name = "n", .source = "epic"},
                 InstalledGame{.header = "h",
                               .id = "i",
                               .image = "m",
                               .launch = "l",
                               .name = "n",
                               .source = "steam"}}),
            R"([{"id":"epic:a","launch":"l","name":"n","source":"epic"},)"
            R"({"header":"h","id":"i","image":"m","launch":"l","name":"n","source":"steam"}])");
}

}  // namespace
}  // namespace kivo
