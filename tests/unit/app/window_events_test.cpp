/*
 * Tests the handlers for window and tray events: close requests hide windows instead of closing
 * them, focus changes sync the overlay, and the tray's menu and icon open the main window or quit.
 * Every test uses a FakeShell with all app windows and a tray present and compares the shell's log
 * of operations. In that log, an eval entry is the script sent to the main page to say whether it
 * is visible, and "hide overlay" is what the overlay sync does in these tests.
 */
#include "app/window_events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/visibility.h"
#include "support/fake_shell.h"

namespace kivo {
namespace {

using ::testing::ElementsAre;
using testing::FakeShell;

// The page is told through an eval on main, guarded so that a page without __kivoVisible is left
// alone.
constexpr const char* HIDDEN_HOOK = "eval main window.__kivoVisible && window.__kivoVisible(false)";
constexpr const char* SHOWN_HOOK = "eval main window.__kivoVisible && window.__kivoVisible(true)";

class WindowEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::reset_process_statics();
    shell_->set_window_event_hook(handle_window_event);
    // All six windows start visible; main2 is a window whose label only resembles main's.
    for (const char* label : {"main", "splash", "overlay", "callpop", "msgpop", "main2"}) {
      shell_->add_window(label, true);
    }
    ASSERT_TRUE(shell_->build_tray(TraySpec{.id = "kivo",
                                            .on_menu_event = handle_tray_menu_event,
                                            .on_icon_event = handle_tray_icon_event}));
    shell_->clear_log();
  }

  std::shared_ptr<FakeShell> shell_ = FakeShell::create();
};

TEST_F(WindowEventsTest, CloseRequestsHideAndOnlyMainTellsItsPage) {
  for (const char* label : {"splash", "overlay", "callpop", "msgpop", "main2"}) {
    shell_->clear_log();
    EXPECT_TRUE(shell_->fire_close_request(label)) << label;
    // Only a hide is logged: the window survives the close request, and no other window or page is
    // touched.
    EXPECT_THAT(shell_->ops(), ElementsAre(std::string("hide ") + label)) << label;
    EXPECT_FALSE(shell_->window(label)->visible);
  }
  shell_->clear_log();
  EXPECT_TRUE(shell_->fire_close_request("main"));
  // The overlay sync after the hook: no game, so the overlay is hidden.
  EXPECT_THAT(shell_->ops(), ElementsAre("hide main", HIDDEN_HOOK, "hide overlay"));
  // Main is hidden, not destroyed.
  EXPECT_TRUE(shell_->window("main").has_value());
}

TEST_F(WindowEventsTest, EveryFocusChangeSyncsTheOverlayOnce) {
  for (bool focused : {true, false}) {
    for (const char* label : {"main", "splash", "callpop"}) {
      shell_->clear_log();
      shell_->fire_focus_change(label, focused);
      // Whichever window it is, and whether focus is gained or lost, exactly one overlay sync is
      // logged.
      EXPECT_THAT(shell_->ops(), ElementsAre("hide overlay")) << label;
    }
  }
}

TEST_F(WindowEventsTest, TrayMenuOpensOrQuits) {
  shell_->fire_tray_menu("open");
  // Open tells the page it is shown and syncs the overlay, then shows, unminimizes and focuses
  // main.
  EXPECT_THAT(shell_->ops(), ElementsAre(SHOWN_HOOK, "hide overlay", "show main", "unminimize main",
                                         "focus main"));
  shell_->clear_log();
  shell_->fire_tray_menu("Open");
  // Menu ids must match exactly: a different case or an empty id does nothing.
  shell_->fire_tray_menu("");
  EXPECT_TRUE(shell_->ops().empty());
  shell_->fire_tray_menu("quit");
  EXPECT_THAT(shell_->ops(), ElementsAre("exit 0"));
  EXPECT_EQ(shell_->exit_code(), 0);
}

TEST_F(WindowEventsTest, OnlyReleasingTheLeftButtonOpensTheMainWindow) {
  using E = TrayIconEvent;
  const E ignored[] = {
      {E::Kind::click, E::Button::left, E::ButtonState::down},
      {E::Kind::click, E::Button::right, E::ButtonState::up},
      {E::Kind::click, E::Button::middle, E::ButtonState::up},
      {E::Kind::double_click, E::Button::left, E::ButtonState::up},
      {E::Kind::enter, E::Button::left, E::ButtonState::up},
      {E::Kind::move, E::Button::left, E::ButtonState::up},
      {E::Kind::leave, E::Button::left, E::ButtonState::up},
  };
  for (const E& event : ignored) shell_->fire_tray_icon(event);
  // Presses, other buttons, double clicks and hover events do nothing.
  EXPECT_TRUE(shell_->ops().empty());
  shell_->fire_tray_icon({E::Kind::click, E::Button::left, E::ButtonState::up});
  EXPECT_THAT(shell_->ops(), ::testing::Contains("show main"));
}

TEST_F(WindowEventsTest, ShowMainWindowTellsThePageBeforeShowing) {
  shell_->fire_close_request("main");
  shell_->clear_log();
  // This gives the same sequence as the tray's open item, with the page told first.
  show_main_window(shell_->handle());
  EXPECT_THAT(shell_->ops(), ElementsAre(SHOWN_HOOK, "hide overlay", "show main", "unminimize main",
                                         "focus main"));
  EXPECT_TRUE(shell_->window("main")->visible);
}

TEST(Visibility, WithoutAMainWindowOnlyTheOverlayIsSynced) {
  testing::reset_process_statics();
  auto shell = FakeShell::create();
  shell->add_window("overlay");
  show_main_window(shell->handle());
  // With no main window there is no page to tell and nothing to show, but the overlay is still
  // synced.
  EXPECT_THAT(shell->ops(), ElementsAre("hide overlay"));
}

}  // namespace
}  // namespace kivo
