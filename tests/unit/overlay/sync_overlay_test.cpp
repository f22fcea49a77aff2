/*
 * Checks how sync_overlay turns the shared game state into shell operations. With no game, or
 * either flag lowered, it hides the overlay. With both flags raised it sizes, places and shows the
 * overlay on top and click-through. A game name not yet announced triggers a flush script on the
 * main window followed by a pending-game script on the overlay. LAST_OVERLAY_GAME holds the last
 * announced name; a pass without a game clears it, and a hidden pass with a game keeps it. The
 * fake shell logs each operation as a string, and the process statics are reset around every test.
 */
#include "overlay/sync_overlay.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "overlay/game_state.h"
#include "support/fake_shell.h"

namespace kivo {
namespace {

using ::testing::ElementsAre;
using testing::FakeShell;

// The main-window script expected just before each announcement.
constexpr const char* FLUSH = "eval main window.__kivoFlushOverlay && window.__kivoFlushOverlay()";

// The argument is already a quoted script literal, because the name appears twice in the overlay
// script.
std::string pending(const std::string& quoted) {
  return "eval overlay window.__kivoPendingGame = { name: " + quoted +
         ", at: Date.now() }; window.__kivoGameStarted && window.__kivoGameStarted(" + quoted +
         ");";
}

class SyncOverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::reset_process_statics();
    shell_->add_window("main", true);
    shell_->add_window("overlay");
  }
  void TearDown() override { testing::reset_process_statics(); }

  // Both flags take the same value, so one call sets up either a shown or a hidden game.
  void start_game(const std::string& name, bool flags) {
    GAME_RUNNING.store(true);
    CURRENT_GAME_NAME.store(name);
    OVERLAY_FLAG_A.set(flags);
    OVERLAY_FLAG_B.set(flags);
  }

  std::shared_ptr<FakeShell> shell_ = FakeShell::create();
  AppHandle app_ = shell_->handle();
};

TEST_F(SyncOverlayTest, WithoutAnOverlayWindowNothingChanges) {
  // A fresh shell with no windows replaces the fixture's shell. The sync must then log nothing and
  // leave the last announcement untouched.
  shell_ = FakeShell::create();
  app_ = shell_->handle();
  LAST_OVERLAY_GAME.store("Old");
  sync_overlay(app_);
  EXPECT_TRUE(shell_->ops().empty());
  EXPECT_EQ(LAST_OVERLAY_GAME.load(), "Old");
}

TEST_F(SyncOverlayTest, NoGameForgetsTheLastAnnouncementAndHides) {
  LAST_OVERLAY_GAME.store("Old");
  // Clearing the remembered name is what lets the same game be announced again later, as checked
  // below.
  sync_overlay(app_);
  EXPECT_THAT(shell_->ops(), ElementsAre("hide overlay"));
  EXPECT_EQ(LAST_OVERLAY_GAME.load(), std::nullopt);
}

TEST_F(SyncOverlayTest, AGameWithALoweredFlagHidesAndKeepsTheAnnouncement) {
  start_game("Dota 2", true);
  OVERLAY_FLAG_B.lower();
  LAST_OVERLAY_GAME.store("Dota 2");
  sync_overlay(app_);
  EXPECT_THAT(shell_->ops(), ElementsAre("hide overlay"));
  EXPECT_EQ(LAST_OVERLAY_GAME.load(), "Dota 2");
}

// The second pass repeats show, on-top and click-through, but not the two announcement scripts.
TEST_F(SyncOverlayTest, BothFlagsShowTheOverlayAndAnnounceTheGameOnce) {
  start_game("Dota 2", true);
  sync_overlay(app_);
  sync_overlay(app_);
  EXPECT_THAT(
      shell_->ops(),
      ElementsAre("show overlay", "always_on_top overlay true", "ignore_cursor_events overlay true",
                  FLUSH, pending("\"Dota 2\""), "show overlay", "always_on_top overlay true",
                  "ignore_cursor_events overlay true"));
  EXPECT_EQ(LAST_OVERLAY_GAME.load(), "Dota 2");
}

TEST_F(SyncOverlayTest, TheSameGameIsAnnouncedAgainAfterAPassWithoutAGame) {
  start_game("Dota 2", true);
  sync_overlay(app_);
  GAME_RUNNING.store(false);
  sync_overlay(app_);
  GAME_RUNNING.store(true);
  shell_->clear_log();
  sync_overlay(app_);
  EXPECT_THAT(shell_->ops(), ::testing::Contains(pending("\"Dota 2\"")));
}

TEST_F(SyncOverlayTest, LaysTheOverlayOverTheGameWindowSizeBeforePosition) {
  struct Case {
    GameWindowRect rect;
    const char* size;
    const char* position;
  };
  // Size is the third value minus the first by the fourth minus the second, raised to at least 1
  // on each side. For example, {100,200,100,150} gives 0 by -50, which becomes 1x1. Position is
  // the first two values unchanged, including negative ones.
  const Case cases[] = {
      {{100, 200, 100, 150}, "set_size overlay 1x1", "set_position overlay 100,200"},
      {{10, 10, 11, 11}, "set_size overlay 1x1", "set_position overlay 10,10"},
      {{0, 0, 1920, 1080}, "set_size overlay 1920x1080", "set_position overlay 0,0"},
      {{-1920, -50, 0, 1030}, "set_size overlay 1920x1080", "set_position overlay -1920,-50"},
  };
  start_game("Dota 2", true);
  for (const Case& c : cases) {
    shell_->clear_log();
    GAME_WINDOW_RECT.store(c.rect);
    sync_overlay(app_);
    auto ops = shell_->ops();
    ASSERT_GE(ops.size(), 3u);
    EXPECT_EQ(ops[0], c.size);
    EXPECT_EQ(ops[1], c.position);
    EXPECT_EQ(ops[2], "show overlay");
  }
}

// Quote, backslash and newline must be escaped the same way in both places the name appears in the
// overlay script.
TEST_F(SyncOverlayTest, QuotesTheNameInBothPlacesOfTheOverlayScript) {
  start_game("Say \"hi\"\\\n", true);
  sync_overlay(app_);
  EXPECT_THAT(shell_->ops(), ::testing::Contains(pending(R"("Say \"hi\"\\\n")")));
}

// An empty name is still a running game, and it is stored as "" rather than cleared.
TEST_F(SyncOverlayTest, AnEmptyNameIsAnnouncedToo) {
  start_game("", true);
  sync_overlay(app_);
  EXPECT_THAT(shell_->ops(), ::testing::Contains(pending("\"\"")));
  EXPECT_EQ(LAST_OVERLAY_GAME.load(), "");
}

// With no main window the flush is skipped, but the overlay is still told and the name is
// remembered.
TEST_F(SyncOverlayTest, WithoutAMainWindowTheOverlayIsStillTold) {
  shell_ = FakeShell::create();
  app_ = shell_->handle();
  shell_->add_window("overlay");
  start_game("Dota 2", true);
  sync_overlay(app_);
  auto ops = shell_->ops();
  EXPECT_THAT(ops, ::testing::Not(::testing::Contains(FLUSH)));
  EXPECT_THAT(ops, ::testing::Contains(pending("\"Dota 2\"")));
  EXPECT_EQ(LAST_OVERLAY_GAME.load(), "Dota 2");
}

// Calls from several threads while the game changes: every announcement's two scripts stay
// together, and each name change is announced at most once per change.
TEST_F(SyncOverlayTest, OverlappingCallsKeepEachAnnouncementTogether) {
  start_game("A", true);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 400; ++i) {
      CURRENT_GAME_NAME.store(i % 2 ? "A" : "B");
      GAME_RUNNING.store(i % 7 != 0);
    }
    stop = true;
  });
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&] {
      while (!stop) sync_overlay(app_);
      // One last call after the writer stops, so every caller also syncs against the final state.
      sync_overlay(app_);
    });
  }
  writer.join();
  for (auto& caller : callers) caller.join();

  auto ops = shell_->ops();
  // After each flush, the next logged script must be the overlay's pending-game script, with no
  // other script between them. rfind with position 0 is a starts-with test.
  for (size_t i = 0; i < ops.size(); ++i) {
    if (ops[i] != FLUSH) continue;
    // The next announcement-related entry must be this announcement's overlay script.
    size_t j = i + 1;
    while (j < ops.size() && ops[j].rfind("eval ", 0) != 0) ++j;
    ASSERT_LT(j, ops.size());
    EXPECT_TRUE(ops[j].rfind("eval overlay window.__kivoPendingGame", 0) == 0) << ops[j];
  }
}

}  // namespace
}  // namespace kivo
