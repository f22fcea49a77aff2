/*
 * Checks the window-state module end to end: saving states to a JSON file and loading them back
 * filtered by flags, treating missing or corrupt files as empty, skipping unusable entries while
 * parsing, matching deny-listed labels exactly, planning which saved fields a restore applies and
 * whether to show the window, and fitting a saved size to the screen it lands on. Each fixture
 * test gets a fresh temporary folder that is deleted afterwards. The file path sits in a nested
 * folder that does not exist until a save creates it.
 */
#include "app/modules/window_state_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

namespace kivo {
namespace {

namespace fs = std::filesystem;

// The flags the application registers: everything but decorations.
constexpr plugin::WindowStateFlags APP_FLAGS{.size = true,
                                             .position = true,
                                             .maximized = true,
                                             .visible = true,
                                             .decorations = false,
                                             .fullscreen = true};
// Value-initialized flags. The tests rely on them restoring decorations, which APP_FLAGS turns
// off.
constexpr plugin::WindowStateFlags ALL_FLAGS{};

class WindowStateFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the trailing XXXXXX in place, so it needs a writable buffer. It returns
    // null on failure, and the ASSERT then stops the test before any path is used.
    std::string pattern = (fs::temp_directory_path() / "kivo-window-state-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // Only the temporary folder exists at this point. The "data" folder is left for
    // save_window_states to create.
    file_ = dir_ / "data" / ".window-state.json";
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write_file(std::string_view text) {
    fs::create_directories(file_.parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so the next load
    // sees the whole text. Binary mode keeps the bytes exactly as given.
    std::ofstream(file_, std::ios::binary) << text;
  }
  std::string read_file() {
    std::ifstream in(file_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Directory order is unspecified, so this is only compared against lists of zero or one names.
  std::vector<std::string> files_in_folder() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file_.parent_path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  fs::path dir_;
  fs::path file_;
};

// Every field is set, including a negative x, to show that positions left of the origin survive a
// round trip.
SavedWindowState full_state() {
  return {.size = WindowStateSize{1200, 800},
          .position = WindowStatePosition{-40, 30},
          .maximized = false,
          .visible = true,
          .decorated = true,
          .fullscreen = false};
}

TEST_F(WindowStateFileTest, SavesAndLoadsTheStatesOfTheEnabledFlags) {
  // The splash window saves nothing but its visibility, so only that member may come back.
  WindowStates states{{"main", full_state()}, {"splash", {.visible = false}}};
  ASSERT_TRUE(save_window_states(file_, states));  // creates the missing folder

  WindowStates loaded = load_window_states(file_, APP_FLAGS);
  SavedWindowState main = full_state();
  main.decorated.reset();  // decorations are never restored
  EXPECT_EQ(loaded, (WindowStates{{"main", main}, {"splash", {.visible = false}}}));
  // Nothing but the file itself is left in its folder.
  EXPECT_EQ(files_in_folder(), std::vector<std::string>{".window-state.json"});

  // A state filtered with the application's flags never carries decorations to the file.
  ASSERT_TRUE(save_window_states(file_, {{"main", filter_window_state(full_state(), APP_FLAGS)}}));
  // The filtered state has no decoration value, so the key is not written at all.
  EXPECT_EQ(read_file().find("decorated"), std::string::npos);
  // Even with every flag enabled, a missing key loads as nullopt rather than a default.
  EXPECT_EQ(load_window_states(file_, ALL_FLAGS).at("main").decorated, std::nullopt);
}

TEST_F(WindowStateFileTest, AnUnusableFileCountsAsEmptyAndIsReplacedByTheNextSave) {
  EXPECT_TRUE(load_window_states(file_, APP_FLAGS).empty());  // missing
  // The inputs are an empty file, truncated JSON, a top-level array, a top-level null, and bytes
  // that are not JSON. Each must load as an empty map.
  for (std::string_view corrupt : {"", "{\"main\": {\"width\": 10", "[1, 2]", "null", "\x89PNG"}) {
    write_file(corrupt);
    EXPECT_TRUE(load_window_states(file_, APP_FLAGS).empty()) << corrupt;
  }
  ASSERT_TRUE(save_window_states(file_, {{"main", {.visible = true}}}));
  EXPECT_EQ(load_window_states(file_, APP_FLAGS).at("main").visible, true);

  // A folder where the file should be cannot be read; it is not a crash either.
  fs::remove(file_);
  // A directory now stands where the file belongs, so reading fails and writing cannot replace it.
  fs::create_directories(file_);
  EXPECT_TRUE(load_window_states(file_, APP_FLAGS).empty());
  EXPECT_FALSE(save_window_states(file_, {{"main", {.visible = true}}}));
  // Removing the now-empty directory lets the next check see everything else the failed save left
  // behind.
  fs::remove(file_);
  EXPECT_EQ(files_in_folder(), std::vector<std::string>{});  // no temporary file left behind
}

TEST(WindowStateParse, SkipsEntriesAndMembersItCannotUse) {
  // In "main", the string y drops the position (x and y go together) and the numeric maximized is
  // dropped. "splash" is not an object and is skipped. In "callpop", the zero width drops the size
  // and the x written as 1e3 drops the position. In "msgpop", the oversized width drops the size.
  WindowStates states = parse_window_states(R"({
    "main": {"width": 900, "height": 700, "x": 5, "y": "6", "maximized": 1, "visible": false},
    "splash": "not an object",
    "callpop": {"width": 0, "height": 100, "x": 1e3, "y": 2, "fullscreen": true},
    "msgpop": {"width": 99999999999, "height": 10, "x": -1, "y": -2}
  })",
                                            APP_FLAGS);
  // Three of the four labels survive, because only the non-object entry is skipped whole.
  ASSERT_EQ(states.size(), 3u);
  EXPECT_EQ(states.at("main"),
            (SavedWindowState{.size = WindowStateSize{900, 700}, .visible = false}));
  EXPECT_EQ(states.at("callpop"), (SavedWindowState{.fullscreen = true}));
  EXPECT_EQ(states.at("msgpop"), (SavedWindowState{.position = WindowStatePosition{-1, -2}}));
}

TEST(WindowStateDenyList, MatchesWholeLabelsOnly) {
  const std::vector<std::string> denylist{"overlay"};
  EXPECT_TRUE(is_window_state_denied("overlay", denylist));
  // Matching is exact and case-sensitive: a different case or a longer label is not denied.
  for (std::string_view label : {"main", "splash", "callpop", "msgpop", "Overlay", "overlay2"}) {
    EXPECT_FALSE(is_window_state_denied(label, denylist)) << label;
  }
}

TEST(WindowRestorePlan, ShowsWhenSavedVisibleOrNothingSavedAndNeverRestoresDecorations) {
  struct Case {
    std::optional<SavedWindowState> saved;
    plugin::WindowStateFlags flags;
    bool show_and_focus;
  };
  // Show and focus happen only when the visible flag is on and the saved state does not say
  // hidden. A missing state, or one without visibility, counts as visible.
  const Case cases[] = {
      {std::nullopt, APP_FLAGS, true},  // first start
      {SavedWindowState{.visible = true}, APP_FLAGS, true},
      {SavedWindowState{.visible = false}, APP_FLAGS, false},
      {SavedWindowState{.size = WindowStateSize{1, 1}}, APP_FLAGS, true},  // visibility unsaved
      {std::nullopt, plugin::WindowStateFlags{.visible = false}, false},
      {SavedWindowState{.visible = true}, plugin::WindowStateFlags{.visible = false}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plan_window_restore(c.saved, c.flags).show_and_focus, c.show_and_focus);
  }

  WindowRestore restore = plan_window_restore(full_state(), APP_FLAGS);
  EXPECT_EQ(restore.size, (WindowStateSize{1200, 800}));
  EXPECT_EQ(restore.position, (WindowStatePosition{-40, 30}));
  EXPECT_EQ(restore.maximized, false);
  EXPECT_EQ(restore.fullscreen, false);
  EXPECT_EQ(restore.decorated, std::nullopt);
  // Decorations come back only when the flags enable them.
  EXPECT_EQ(plan_window_restore(full_state(), ALL_FLAGS).decorated, true);
}

TEST(WindowRestoreSize, FitsTheLandingScreenAndDropsSizesNoScreenCouldHold) {
  const ScreenArea laptop{0, 0, 1440, 870};
  const ScreenArea wide{1440, 0, 2560, 1410};
  const ScreenArea both[] = {laptop, wide};
  struct Case {
    WindowStateSize saved;
    ScreenArea landing;
    std::optional<WindowStateSize> restored;
  };
  // A size that some listed screen could hold is cut down to the landing screen. For example,
  // 2000x1200 fits the wide screen but lands on the laptop, so it becomes 1440x870. A size larger
  // than every screen, or one with a zero or negative side, gives nullopt so the default size is
  // used.
  const Case cases[] = {
      {{1280, 800}, laptop, WindowStateSize{1280, 800}},
      {{1440, 870}, laptop, WindowStateSize{1440, 870}},
      {{2000, 1200}, wide, WindowStateSize{2000, 1200}},
      {{2000, 1200}, laptop, WindowStateSize{1440, 870}},  // fits the other screen: cut down
      {{1000, 1300}, laptop, WindowStateSize{1000, 870}},
      {{40000, 40000}, laptop, std::nullopt},  // beyond any screen: the default size
      {{2561, 100}, wide, std::nullopt},
      {{100, 1411}, wide, std::nullopt},
      {{0, 600}, laptop, std::nullopt},
      {{800, -1}, laptop, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_restored_size(c.saved, c.landing, both), c.restored)
        << c.saved.width << "x" << c.saved.height;
  }
  // With no screens listed, no size can fit.
  EXPECT_EQ(fit_restored_size({800, 600}, {}, {}), std::nullopt);  // no screen at all
}

}  // namespace
}  // namespace kivo
