/*
 * Checks how a single process is named as a game, and how one running game is picked from a list
 * of processes. game_name_of is fed hand-built ProcessInfo values through a parameterised table
 * whose rows follow its rules in order: known executable names first, then Java carrying a
 * Minecraft marker, then the folder found under a store anchor (steamapps/common, Epic Games, GOG
 * Games, Riot Games). detect_running_game is then given whole lists. Processes that share a
 * display name merge under their earliest start, and the game whose earliest start is latest wins.
 * Starts are multiplied by 1000 into started_at_ms, saturating at the uint64 maximum, and ties go
 * to the name that sorts first.
 */
#include "installed/running_game.h"

#include <gtest/gtest.h>

#include <limits>

#include "installed/known_games.h"

namespace kivo {
namespace {

// Supplies defaults so each case spells out only what it tests; the default start of 100 and pid 1
// matter only to the detect_running_game tests, which mostly pass their own.
ProcessInfo process(std::string name, std::optional<std::string> exe = std::nullopt,
                    std::vector<std::string> args = {}, uint64_t start = 100, uint32_t pid = 1) {
  return ProcessInfo{pid, std::move(name), std::move(exe), std::move(args), start};
}

// One table row; label is printed on failure and, after sanitising, also becomes the generated
// test name.
struct NameCase {
  const char* label;
  ProcessInfo process;
  std::optional<std::string> expected;
};

class GameNameOf : public ::testing::TestWithParam<NameCase> {};

TEST_P(GameNameOf, RecognisesTheProcess) {
  // A nullopt expectation means no rule named the process, so the same table covers both "named"
  // and "not a game" outcomes.
  EXPECT_EQ(game_name_of(GetParam().process), GetParam().expected) << GetParam().label;
}

// Steam library root reused by the folder rows; the game is read from the first component after
// common.
const char* const COMMON = "/home/u/.local/share/Steam/steamapps/common";

// Less obvious rows. A dotted last component is taken as the file itself, so "game.exe" directly
// in common gives nothing, while an undotted "Game" counts as a folder. Only the first steamapps
// in a path is examined. A SteamVR match is rejected, yet later anchors in the same path are still
// tried. Trimming also strips U+00A0 and U+3000, and bytes that are not UTF-8 come back as U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Cases, GameNameOf,
    ::testing::Values(
        // Known executables: the name is lower-cased before the table is searched.
        NameCase{"exact", process("cs2.exe"), "Counter-Strike 2"},
        NameCase{"any case", process("CS2.EXE"), "Counter-Strike 2"},
        NameCase{"shared display name", process("r5apex_dx12.exe"), "Apex Legends"},
        NameCase{"punctuation kept", process("OSU!.EXE"), "osu!"},
        NameCase{"no row, no path", process("cs2"), std::nullopt},
        NameCase{"no row, judged by folder", process("cs2", "/x/steamapps/common/CS/cs2"), "CS"},
        NameCase{"known name wins over folder",
                 process("cs2.exe", "/x/steamapps/common/Other/cs2.exe"), "Counter-Strike 2"},
        // Minecraft on Java.
        NameCase{"java minecraft",
                 process("java", std::nullopt, {"-Xmx2G", "net.minecraft.client.main.Main"}),
                 "Minecraft"},
        NameCase{"javaw.exe, marker in any case",
                 process("javaw.exe", std::nullopt, {"-Dx=C:/Users/u/AppData/.MINECRAFT/x"}),
                 "Minecraft"},
        NameCase{"java without marker falls to folder",
                 process("java", "/x/Epic Games/Tool/bin/java", {"-jar", "app.jar"}), "Tool"},
        NameCase{"java without marker or path", process("java", std::nullopt, {"-jar", "x.jar"}),
                 std::nullopt},
        NameCase{"marker on a non-java process",
                 process("python3", std::nullopt, {"net.minecraft"}), std::nullopt},
        // Steam folders.
        NameCase{"steam nested",
                 process("Hades", std::string(COMMON) + "/Hades/Hades.app/Contents/MacOS/Hades"),
                 "Hades"},
        NameCase{"steam anchors ignore ASCII case",
                 process("Hades", "/Users/u/SteamApps/Common/Hades/Hades"), "Hades"},
        NameCase{"exe directly in common", process("game.exe", std::string(COMMON) + "/game.exe"),
                 std::nullopt},
        NameCase{"dotted folder not last",
                 process("run", std::string(COMMON) + "/Game.Deluxe/bin/run"), "Game.Deluxe"},
        NameCase{"undotted folder may be last", process("Game", std::string(COMMON) + "/Game"),
                 "Game"},
        NameCase{"steamvr is no game",
                 process("vrserver", std::string(COMMON) + "/SteamVR/bin/vrserver"), std::nullopt},
        NameCase{"steamvr, later rule still tried",
                 process("x", "/a/steamapps/common/SteamVR/Riot Games/Valor/x"), "Valor"},
        NameCase{"white space trimmed",
                 process("g", std::string(COMMON) + "/ \u00A0Some Game\t /g"), "Some Game"},
        NameCase{"white space only", process("g", std::string(COMMON) + "/ \u3000 /g"),
                 std::nullopt},
        NameCase{"only first steamapps counts",
                 process("g", "/a/steamapps/downloading/x/steamapps/common/Game/g"), std::nullopt},
        NameCase{"common must follow", process("g", "/a/steamapps/common"), std::nullopt},
        NameCase{"repeated separators skipped", process("g", "/a//steamapps///common//Game//g"),
                 "Game"},
        NameCase{"invalid UTF-8 becomes U+FFFD", process("g", "/a/steamapps/common/G\xFFme/g"),
                 "G\uFFFDme"},
        // Epic Games, GOG, Riot Games.
        NameCase{"epic launcher", process("l", "/x/Epic Games/Launcher/Portal/l"), std::nullopt},
        NameCase{"epic game", process("f", "/x/Epic Games/Fortnite/f"), "Fortnite"},
        NameCase{"epic anchor case", process("f", "/x/EPIC GAMES/Fortnite/f"), "Fortnite"},
        NameCase{"epic anchor at end", process("f", "/x/Epic Games"), std::nullopt},
        NameCase{"epic non-game name", process("b", "/x/Epic Games/Blender/b"), std::nullopt},
        NameCase{"gog games", process("w", "/x/GOG Games/Witcher 3/w"), "Witcher 3"},
        NameCase{"gog galaxy games folder", process("w", "/x/GOG Galaxy/Games/Witcher/w"),
                 std::nullopt},
        NameCase{"gog first anchor of either name",
                 process("w", "/x/GOG Galaxy/Galaxy/GOG Games/W/w"), std::nullopt},
        NameCase{"riot client", process("r", "/x/Riot Games/Riot Client/r"), std::nullopt},
        NameCase{"riot game", process("r", "/x/Riot Games/VALORANT/live/r"), "VALORANT"},
        NameCase{"no anchor", process("bash", "/usr/bin/bash"), std::nullopt}),
    [](const auto& info) {
      // gtest accepts only letters, digits and underscores in test names, so every other label
      // character becomes '_', e.g. "any case" turns into any_case.
      std::string name;
      for (const char c : std::string_view(info.param.label))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// Pins the tables at 38 executables and 11 non-game names, so adding or dropping a row fails here.
// It also feeds each key back through game_name_of, which finds it only if the key is already
// lower case, because input names are lower-cased before lookup.
TEST(KnownGameTables, AreLowerCaseAndComplete) {
  EXPECT_EQ(KNOWN_GAME_EXECUTABLES.size(), 38u);
  EXPECT_EQ(NON_GAME_NAMES.size(), 11u);
  for (const auto& [executable, display] : KNOWN_GAME_EXECUTABLES) {
    EXPECT_EQ(game_name_of(process(std::string(executable))), std::string(display));
  }
}

TEST(DetectRunningGame, NoGameGivesNone) {
  // Both an empty list and a list no rule can name give nullopt rather than an empty DetectedGame.
  EXPECT_EQ(detect_running_game({}), std::nullopt);
  EXPECT_EQ(detect_running_game({process("bash", "/usr/bin/bash"), process("sshd")}), std::nullopt);
}

TEST(DetectRunningGame, GroupsProcessesOfOneGameUnderItsEarliestStart) {
  // Both Apex executables map to one display name and form one group: the earlier start 90 becomes
  // 90000 ms and pids 7 and 9 are both kept, while bash, though started last at 500, is never a
  // game.
  const auto game = detect_running_game({
      process("r5apex.exe", std::nullopt, {}, 100, 7),
      process("bash", "/usr/bin/bash", {}, 500, 8),
      process("r5apex_dx12.exe", std::nullopt, {}, 90, 9),
  });
  EXPECT_EQ(game, (DetectedGame{"Apex Legends", 90000, {7, 9}}));
}

TEST(DetectRunningGame, LatestStartedGameWins) {
  // Dota 2 at 200 beats Counter-Strike 2 at 100 because its start is later.
  EXPECT_EQ(detect_running_game({process("dota2.exe", std::nullopt, {}, 200, 2),
                                 process("cs2.exe", std::nullopt, {}, 100, 1)}),
            (DetectedGame{"Dota 2", 200000, {2}}));
  // A game is as recent as its earliest process: Dota's helper started late does not count.
  EXPECT_EQ(detect_running_game({process("dota2.exe", std::nullopt, {}, 50, 2),
                                 process("cs2.exe", std::nullopt, {}, 100, 1),
                                 process("dota2.exe", std::nullopt, {}, 300, 3)}),
            (DetectedGame{"Counter-Strike 2", 100000, {1}}));
}

TEST(DetectRunningGame, OverflowingStartSaturatesAndWins) {
  constexpr uint64_t MAX = std::numeric_limits<uint64_t>::max();
  // (MAX / 1000 + 1) * 1000 exceeds the uint64 range, so the start saturates to MAX instead of
  // wrapping to a small number. (MAX / 1000) * 1000 stays just below MAX, so the saturated
  // Counter-Strike 2 is the later start and wins.
  const auto game = detect_running_game({process("cs2.exe", std::nullopt, {}, MAX / 1000 + 1, 1),
                                         process("dota2.exe", std::nullopt, {}, MAX / 1000, 2)});
  ASSERT_TRUE(game);
  EXPECT_EQ(game->name, "Counter-Strike 2");
  EXPECT_EQ(game->started_at_ms, MAX);
}

TEST(DetectRunningGame, NamesGroupByteForByte) {
  // Rule 2 and a folder of the same name are one game; names differing in case are two.
  const auto same = detect_running_game(
      {process("java", std::nullopt, {"net.minecraft.client.main.Main"}, 100, 1),
       process("mc", "/x/GOG Games/Minecraft/mc", {}, 90, 2)});
  // The Java rule and the GOG folder both yield "Minecraft", so they merge: the earliest start 90
  // gives 90000 ms and both pids join.
  EXPECT_EQ(same, (DetectedGame{"Minecraft", 90000, {1, 2}}));

  const auto two = detect_running_game({process("a", "/x/GOG Games/Game/a", {}, 100, 1),
                                        process("b", "/x/GOG Games/GAME/b", {}, 90, 2)});
  // "Game" and "GAME" stay apart; "Game" started at 100, later than "GAME" at 90, so it wins
  // holding only pid 1.
  EXPECT_EQ(two, (DetectedGame{"Game", 100000, {1}}));
}

TEST(DetectRunningGame, TiesGoToTheNameThatSortsFirst) {
  // Running both input orders shows the tie at start 100 is settled by name ("Counter-Strike 2"
  // sorts before "Dota 2") and not by position in the list.
  for (const bool reversed : {false, true}) {
    std::vector<ProcessInfo> processes = {process("dota2.exe", std::nullopt, {}, 100, 1),
                                          process("cs2.exe", std::nullopt, {}, 100, 2)};
    if (reversed) std::swap(processes[0], processes[1]);
    // Stops the test before the dereference on the next line if no game was found.
    ASSERT_TRUE(detect_running_game(processes));
    EXPECT_EQ(detect_running_game(processes)->name, "Counter-Strike 2");
  }
}

}  // namespace
}  // namespace kivo
