/*
 * Feeds window titles to handle_title_signals on a fake shell that has a main window, an overlay
 * window and a tray. Each test then checks the logged shell operations, the icons left on the main
 * window and the tray, and the IN_CALL flag. The handler remembers the last signal it applied: a
 * repeat only stores the call state and hides the overlay, and an all-false first signal changes
 * no icon. That memory and IN_CALL live in process statics, so SetUp and TearDown reset them to
 * keep tests independent.
 */
#include "signals/title_signals.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "config/default_window_icon.h"
#include "overlay/game_state.h"
#include "signals/call_icon.h"
#include "signals/unread_badge.h"
#include "support/fake_shell.h"

namespace kivo {
namespace {

using testing::FakeShell;

std::string title(const std::string& body) {
  // The marker sits between other text, so the parser has to find it inside the title.
  return "Kivo [[kivo " + body + "]] - Inbox";
}

class TitleSignals : public ::testing::Test {
 protected:
  void SetUp() override {
    kivo::testing::reset_process_statics();
    shell_ = FakeShell::create();
    shell_->add_window("main");
    shell_->add_window("overlay");
    TraySpec tray;
    tray.id = "kivo";
    tray.icon = DEFAULT_WINDOW_ICON;
    // The tray starts with the default icon, which AFirstAllFalseSignalChangesNoIcon relies on.
    ASSERT_TRUE(shell_->build_tray(std::move(tray)));
    // Setup operations are dropped so that ops() lists only what the handler does.
    shell_->clear_log();
  }
  void TearDown() override { kivo::testing::reset_process_statics(); }

  void signal(const std::string& body) { handle_title_signals(shell_->handle(), title(body)); }
  std::optional<RgbaImage> main_icon() const { return shell_->window("main")->icon; }
  std::optional<RgbaImage> tray_icon() const { return shell_->tray_icon("kivo"); }

  std::shared_ptr<FakeShell> shell_;
};

TEST_F(TitleSignals, DrawsTheCallStateOnBothIconsAndTheBadgeOnTheTray) {
  // Copied before any badge is drawn, so the last check can prove the shared default icon was
  // never altered.
  const RgbaImage default_copy = DEFAULT_WINDOW_ICON;

  signal("c=1 s=1 u=2");
  EXPECT_TRUE(IN_CALL.load());
  // The order is fixed: the overlay is hidden first, then the main icon is set, then the tray.
  // 64x64 is the call icon's size.
  EXPECT_EQ(shell_->ops(), (std::vector<std::string>{"hide overlay", "set_icon main 64x64",
                                                     "set_tray_icon kivo 64x64"}));
  EXPECT_EQ(main_icon(), draw_call_icon(true));
  EXPECT_EQ(tray_icon(), draw_unread_badge(draw_call_icon(true)));

  signal("c=1 s=0 u=0");
  EXPECT_EQ(main_icon(), draw_call_icon(false));
  // u=0 leaves the tray with the bare call icon, without a badge.
  EXPECT_EQ(tray_icon(), draw_call_icon(false));

  signal("c=0 u=5");
  EXPECT_FALSE(IN_CALL.load());
  // Once the call ends the main window returns to the default icon, while u=5 still badges the
  // tray.
  EXPECT_EQ(main_icon(), DEFAULT_WINDOW_ICON);
  EXPECT_EQ(tray_icon(), draw_unread_badge(DEFAULT_WINDOW_ICON));

  // dot_filled counts as a change even where it shows nothing: the default icon is re-applied.
  shell_->clear_log();
  signal("c=0 s=1 u=5");
  // 32x32 is the default icon's size. Both icons are set again even though their pixels match what
  // is already shown.
  EXPECT_EQ(shell_->ops(), (std::vector<std::string>{"hide overlay", "set_icon main 32x32",
                                                     "set_tray_icon kivo 32x32"}));

  EXPECT_EQ(DEFAULT_WINDOW_ICON, default_copy);  // the badge was drawn on a copy
}

TEST_F(TitleSignals, ARepeatedSignalOnlyStoresTheCallStateAndSyncsTheOverlay) {
  signal("c=1 s=1");
  // The stored flag is cleared so the assertion below proves the repeat wrote it again.
  IN_CALL.store(false);  // as if something else had cleared it: the repeat must store it again
  shell_->clear_log();

  // Swapped tokens and different surrounding text still parse to the same signal, so no icon is
  // touched.
  handle_title_signals(shell_->handle(), "other text [[kivo s=1 c=1]]");
  EXPECT_TRUE(IN_CALL.load());
  EXPECT_EQ(shell_->ops(), std::vector<std::string>{"hide overlay"});
}

TEST_F(TitleSignals, AFirstAllFalseSignalChangesNoIcon) {
  IN_CALL.store(true);
  // An all-false signal equals the starting state, so no icon is set. IN_CALL is still stored as
  // false, and the main window keeps no icon at all.
  handle_title_signals(shell_->handle(), "[[kivo ]]");
  EXPECT_FALSE(IN_CALL.load());
  EXPECT_EQ(shell_->ops(), std::vector<std::string>{"hide overlay"});
  EXPECT_EQ(tray_icon(), DEFAULT_WINDOW_ICON);
  EXPECT_FALSE(main_icon());
}

TEST_F(TitleSignals, IgnoresTitlesWithoutAnAcceptedSignal) {
  signal("c=1");
  shell_->clear_log();
  // None of these parses: "[[kivo c=0 x]]" has a token without "=", so its c=0 is never applied
  // and IN_CALL stays true.
  for (const std::string t : {"Kivo", "[[kivo]]", "[[kivo c=0 x]]", ""}) {
    handle_title_signals(shell_->handle(), t);
    EXPECT_TRUE(IN_CALL.load()) << t;
  }
  EXPECT_TRUE(shell_->ops().empty());
}

TEST_F(TitleSignals, SkipsWhatIsMissing) {
  // No main window: the tray is still updated.
  auto no_main = FakeShell::create();
  no_main->add_window("overlay");
  // This tray is built without an icon.
  ASSERT_TRUE(no_main->build_tray({.id = "kivo"}));
  no_main->clear_log();
  handle_title_signals(no_main->handle(), title("c=1"));
  // The overlay is hidden even though the main window is absent.
  EXPECT_EQ(no_main->ops(), (std::vector<std::string>{"hide overlay", "set_tray_icon kivo 64x64"}));

  // No tray: the main window is still updated.
  kivo::testing::reset_process_statics();
  auto no_tray = FakeShell::create();
  no_tray->add_window("main");
  // Without an overlay window, no "hide overlay" operation appears.
  handle_title_signals(no_tray->handle(), title("c=1 u=1"));
  EXPECT_EQ(no_tray->ops(), std::vector<std::string>{"set_icon main 64x64"});

  // No default window icon: nothing is set once the call ends, but the call state still is.
  kivo::testing::reset_process_statics();
  AppContext context = build_app_context();
  context.default_window_icon = nullptr;
  auto no_icon = FakeShell::create(std::move(context));
  no_icon->add_window("main");
  ASSERT_TRUE(no_icon->build_tray({.id = "kivo"}));
  no_icon->clear_log();
  // With no default icon there is nothing to draw for c=0, not even the badged tray icon.
  handle_title_signals(no_icon->handle(), title("c=0 u=1"));
  EXPECT_TRUE(no_icon->ops().empty());
  handle_title_signals(no_icon->handle(), title("c=1 u=1"));
  EXPECT_TRUE(IN_CALL.load());
  // The call icon is drawn from scratch, so both icons are set even without a default icon.
  EXPECT_EQ(no_icon->ops(),
            (std::vector<std::string>{"set_icon main 64x64", "set_tray_icon kivo 64x64"}));
}

}  // namespace
}  // namespace kivo
