/*
 * Tests the splash page, its data URL and its window spec, and run_splash_handoff, which waits and
 * then closes the splash and brings the main window forward. The page is checked by its shape
 * rather than its full text: length, line count, line endings and a few fixed fragments. Those
 * checks make sure the page stays valid once its lines are joined into a data URL. The hand-off
 * tests install the app's window event hook and record the sleep, so the shell's log shows each
 * step the hand-off takes.
 */
#include "app/splash.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/window_events.h"
#include "config/build_config.h"
#include "support/fake_shell.h"

namespace kivo {
namespace {

using ::testing::ElementsAre;
using testing::FakeShell;

TEST(Splash, PageHasItsFixedShape) {
  const std::string& html = splash_html();
  // The production origin is 23 characters; other builds shift the length by the difference.
  EXPECT_EQ(html.size(), 1119 - 23 + build::SERVICE_ORIGIN.size());
  // 34 line breaks and no trailing one make 35 lines.
  EXPECT_EQ(std::count(html.begin(), html.end(), '\n'), 34);
  EXPECT_NE(html.back(), '\n');
  EXPECT_EQ(html.rfind("<!DOCTYPE html>", 0), 0u);
  EXPECT_NE(html.find("<img class=\"logo\" src=\"" + std::string(build::SERVICE_ORIGIN) +
                      "/icon.png\" alt=\"\">"),
            std::string::npos);
  EXPECT_NE(html.find("<div class=\"text\">Starting...</div>"), std::string::npos);
  // Every line ends so that the page stays valid once its line breaks are dropped.
  std::istringstream lines(html);
  for (std::string line; std::getline(lines, line);) {
    ASSERT_FALSE(line.empty());
    EXPECT_THAT(std::string(1, line.back()), ::testing::AnyOf(">", "{", ";", "}")) << line;
  }
}

TEST(Splash, DataUrlHasNoLineBreakAndEscapedColours) {
  std::string url = splash_data_url();
  // The doctype runs straight into <html>, so the line break is dropped with nothing put in its
  // place.
  EXPECT_EQ(url.rfind("data:text/html;charset=utf-8,<!DOCTYPE html><html>", 0), 0u);
  EXPECT_EQ(url.find('\n'), std::string::npos);
  // A raw '#' would start a URL fragment and cut the page short, so each colour's # is written as
  // %23.
  EXPECT_EQ(url.find('#'), std::string::npos);
  EXPECT_NE(url.find("background: %232b2d31;"), std::string::npos);
  EXPECT_NE(url.find("color: %23dbdee1;"), std::string::npos);
  EXPECT_TRUE(parse_url(url).has_value());
}

TEST(Splash, WindowAttributes) {
  WindowSpec spec = splash_window_spec();
  EXPECT_EQ(spec.label, "splash");
  EXPECT_EQ(spec.url, splash_data_url());
  EXPECT_EQ(spec.title, "Kivo");
  EXPECT_EQ(spec.inner_size, (LogicalSize{250, 260}));
  EXPECT_TRUE(spec.centered);
  EXPECT_TRUE(spec.visible);
  EXPECT_TRUE(spec.transparent);
  EXPECT_FALSE(spec.decorations);
  EXPECT_TRUE(spec.always_on_top);
  EXPECT_FALSE(spec.shadow);
  // Unlike the popups, the splash is resizable and takes focus when shown.
  EXPECT_TRUE(spec.resizable && spec.focused && spec.focusable);
  EXPECT_TRUE(spec.initialization_script.empty());
  EXPECT_FALSE(spec.on_navigation || spec.on_title_changed);
}

class HandOffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::reset_process_statics();
    // The event hook turns the hand-off's close request into a hide, which is why the log shows a
    // close followed by a hide and the splash window survives.
    shell_->set_window_event_hook(handle_window_event);
  }
  std::shared_ptr<FakeShell> shell_ = FakeShell::create();
  std::vector<std::chrono::nanoseconds> sleeps_;
  SleepFn sleep_ = [this](std::chrono::nanoseconds d) { sleeps_.push_back(d); };
};

TEST_F(HandOffTest, HidesTheSplashThenShowsAndFocusesMainWithoutTellingThePage) {
  shell_->add_window("splash", true);
  shell_->add_window("main");
  run_splash_handoff(shell_->handle(), Window(shell_->handle(), "splash"), sleep_);
  // There is exactly one wait, of 1500 ms, recorded rather than slept.
  EXPECT_THAT(sleeps_, ElementsAre(std::chrono::milliseconds(1500)));
  // Unlike show_main_window, the hand-off neither evals the page's visibility hook nor unminimizes
  // main.
  EXPECT_THAT(shell_->ops(), ElementsAre("close splash", "hide splash", "show main", "focus main"));
  auto splash = shell_->window("splash");
  ASSERT_TRUE(splash.has_value()) << "the splash stays, hidden";
  EXPECT_FALSE(splash->visible);
  EXPECT_TRUE(shell_->window("main")->visible);
}

TEST_F(HandOffTest, WithoutAMainWindowOnlyTheSplashIsClosed) {
  shell_->add_window("splash", true);
  run_splash_handoff(shell_->handle(), Window(shell_->handle(), "splash"), sleep_);
  // With no main window there is nothing to show or focus, and the hand-off ends without any
  // further operation.
  EXPECT_THAT(shell_->ops(), ElementsAre("close splash", "hide splash"));
}

}  // namespace
}  // namespace kivo
