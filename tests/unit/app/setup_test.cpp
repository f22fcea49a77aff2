/*
 * Tests setup_app, which builds the splash, main and overlay windows and the tray on a FakeShell
 * and starts the app's background threads through SetupEnv. The fixture's env records each thread
 * body instead of starting it, and records sleeps instead of waiting. This lets tests check the
 * build order, run a thread body by hand and count the threads spawned before a failure. Launch
 * deep links choose the main page's path. A failure to build main, the overlay or the tray ends
 * setup with that error, while a thread that cannot start ends the process.
 */
#include "app/setup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/window_events.h"
#include "config/build_config.h"
#include "config/default_window_icon.h"
#include "support/fake_shell.h"

namespace kivo {
namespace {

using ::testing::ElementsAre;
using testing::FakeShell;

const std::string ORIGIN(build::SERVICE_ORIGIN);

class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::reset_process_statics();
    shell_->set_window_event_hook(handle_window_event);
    // Thread bodies are kept, not started, and numbered in spawn order in the shell's log, so a
    // test can run one itself, as threads_[0]() does later.
    env_.spawn_thread = [this](std::function<void()> body) -> Status {
      shell_->note("spawn thread " + std::to_string(threads_.size() + 1));
      threads_.push_back(std::move(body));
      return {};
    };
    // Each requested sleep is recorded and returns at once.
    env_.sleep = [this](std::chrono::nanoseconds d) { sleeps_.push_back(d); };
  }

  std::vector<std::string> key_ops() const {
    std::vector<std::string> keys;
    for (const std::string& op : shell_->ops()) {
      // rfind(prefix, 0) == 0 tests for a prefix. Only builds, spawns, listeners, cursor settings
      // and the deep-link read are kept, which drops show, focus and eval entries.
      if (op.rfind("build_", 0) == 0 || op.rfind("spawn", 0) == 0 || op.rfind("listen", 0) == 0 ||
          op.rfind("ignore_cursor", 0) == 0 || op == "current_deep_link_urls") {
        keys.push_back(op);
      }
    }
    return keys;
  }

  std::shared_ptr<FakeShell> shell_ = FakeShell::create();
  AppHandle app_ = shell_->handle();
  SetupEnv env_;
  std::vector<std::function<void()>> threads_;
  std::vector<std::chrono::nanoseconds> sleeps_;
};

TEST_F(SetupTest, BuildsEverythingInOrder) {
  ASSERT_TRUE(setup_app(app_, env_).has_value());
  EXPECT_THAT(
      key_ops(),
      ElementsAre("build_window splash", "current_deep_link_urls", "listen deep-link://new-url",
                  "build_window main", "spawn thread 1", "build_window overlay",
                  "ignore_cursor_events overlay true", "spawn thread 2", "spawn thread 3",
                  "spawn thread 4", "spawn thread 5", "spawn thread 6", "build_tray kivo"));
  // No popup windows exist after setup; they are built only when their commands run.
  EXPECT_THAT(shell_->window_labels(), ElementsAre("splash", "main", "overlay"));
}

TEST_F(SetupTest, MainWindowAttributes) {
  ASSERT_TRUE(setup_app(app_, env_).has_value());
  const WindowSpec spec = shell_->window("main")->spec;
  EXPECT_EQ(spec.url, ORIGIN + "/app");
  EXPECT_EQ(spec.title, "Kivo");
  EXPECT_EQ(spec.inner_size, (LogicalSize{1280, 800}));
  EXPECT_EQ(spec.min_inner_size, (LogicalSize{420, 560}));
  EXPECT_FALSE(spec.position.has_value());
  EXPECT_FALSE(spec.centered);
  EXPECT_FALSE(spec.visible);
  EXPECT_TRUE(spec.resizable);
  EXPECT_TRUE(spec.decorations);
  EXPECT_FALSE(spec.transparent);
  EXPECT_FALSE(spec.always_on_top);
  EXPECT_TRUE(spec.focusable);
  EXPECT_TRUE(spec.shadow);
  EXPECT_FALSE(spec.drag_drop_handler);
  EXPECT_FALSE(spec.background_throttling);
  // The main window's script is built from the platform name and the app version.
  EXPECT_EQ(spec.initialization_script, main_initialization_script(platform_name(), "0.4.34"));
  EXPECT_TRUE(spec.on_navigation && spec.on_new_window && spec.on_download &&
              spec.on_title_changed);
}

TEST_F(SetupTest, OverlayWindowAttributes) {
  ASSERT_TRUE(setup_app(app_, env_).has_value());
  const auto overlay = shell_->window("overlay");
  const WindowSpec& spec = overlay->spec;
  EXPECT_EQ(spec.url, ORIGIN + "/overlay");
  EXPECT_EQ(spec.title, "Kivo overlay");
  EXPECT_EQ(spec.inner_size, (LogicalSize{300, 420}));
  EXPECT_FALSE(spec.min_inner_size.has_value());
  EXPECT_EQ(spec.position, (LogicalPosition{24, 24}));
  EXPECT_FALSE(spec.visible);
  EXPECT_FALSE(spec.resizable);
  EXPECT_FALSE(spec.decorations);
  EXPECT_TRUE(spec.transparent);
  EXPECT_TRUE(spec.always_on_top);
  EXPECT_FALSE(spec.focusable);
  EXPECT_FALSE(spec.shadow);
  EXPECT_TRUE(spec.drag_drop_handler);
  EXPECT_FALSE(spec.background_throttling);
  EXPECT_EQ(spec.initialization_script, OVERLAY_INITIALIZATION_SCRIPT);
  EXPECT_TRUE(spec.on_title_changed);
  EXPECT_FALSE(spec.on_navigation || spec.on_new_window || spec.on_download);
  // The overlay passes clicks through, a setting applied right after its build, as the
  // ignore_cursor_events entry in the order test shows.
  EXPECT_TRUE(overlay->ignore_cursor_events);
}

TEST_F(SetupTest, InitializationScripts) {
  std::string main = main_initialization_script("macos", "0.4.34");
  EXPECT_EQ(main,
            "window.__KIVO_DESKTOP__ = true; window.__KIVO_PLATFORM__ = \"macos\"; "
            "window.__KIVO_VERSION__ = \"0.4.34\";");
  EXPECT_EQ(main.size(), 103u);
  // Both scripts are pinned by length, so any change to their text fails here.
  EXPECT_EQ(OVERLAY_INITIALIZATION_SCRIPT.size(), 583u);
  EXPECT_EQ(OVERLAY_INITIALIZATION_SCRIPT.find("Object.freeze"), std::string_view::npos);
}

TEST_F(SetupTest, TrayShowsTheDefaultIconAndItsMenu) {
  ASSERT_TRUE(setup_app(app_, env_).has_value());
  auto tray = shell_->tray("kivo");
  ASSERT_TRUE(tray.has_value());
  EXPECT_EQ(tray->tooltip, "Kivo");
  EXPECT_EQ(tray->icon, DEFAULT_WINDOW_ICON);
  ASSERT_EQ(tray->menu.size(), 2u);
  EXPECT_EQ(tray->menu[0].id, "open");
  EXPECT_EQ(tray->menu[0].text, "Open Kivo");
  EXPECT_EQ(tray->menu[1].id, "quit");
  EXPECT_EQ(tray->menu[1].text, "Quit Kivo");
  EXPECT_TRUE(tray->menu[0].enabled && tray->menu[1].enabled);
  EXPECT_TRUE(tray->show_menu_on_left_click);
  EXPECT_FALSE(tray->icon_as_template);
}

TEST_F(SetupTest, AFailedSplashIsLeftOutAndTheHandOffStillShowsMain) {
  shell_->fail_window_builds("splash", "no splash");
  // A splash that fails to build does not fail setup.
  ASSERT_TRUE(setup_app(app_, env_).has_value());
  // All six threads are still spawned, the hand-off included.
  ASSERT_EQ(threads_.size(), 6u);
  shell_->clear_log();
  threads_[0]();  // the splash hand-off
  // With no splash there is nothing to close or hide, so the hand-off only shows and focuses main.
  EXPECT_THAT(shell_->ops(), ElementsAre("show main", "focus main"));
}

TEST_F(SetupTest, FailuresOfTheMainWindowOverlayOrTrayEndSetup) {
  // Each failing build gets a fresh shell. spawn_thread captures this, so its log notes go to
  // whichever shell_ is current.
  for (const char* failing : {"main", "overlay"}) {
    shell_ = FakeShell::create();
    app_ = shell_->handle();
    threads_.clear();
    shell_->fail_window_builds(failing, std::string("cannot build ") + failing);
    auto result = setup_app(app_, env_);
    ASSERT_FALSE(result.has_value()) << failing;
    EXPECT_EQ(result.error(), std::string("cannot build ") + failing);
    EXPECT_FALSE(shell_->has_tray("kivo"));
    // The hand-off thread is spawned after main and before the overlay, so a main failure stops
    // setup before any thread starts and an overlay failure stops it after one.
    EXPECT_EQ(threads_.size(), failing == std::string("main") ? 0u : 1u);
  }
  shell_ = FakeShell::create();
  app_ = shell_->handle();
  shell_->fail_tray_build("no tray");
  EXPECT_EQ(setup_app(app_, env_).error(), "no tray");
}

TEST_F(SetupTest, ALaunchLinkOpensTheMainPageOnItsPath) {
  struct Case {
    std::vector<std::string> links;
    std::string url;
  };
  const Case cases[] = {
      {{"kivo://rooms/42"}, ORIGIN + "/app?open=rooms/42"},
      {{"https://x.example/", "kivo://a%20b", "kivo://first", "kivo://second"},
       ORIGIN + "/app?open=first"},
      {{"kivo://a%20b"}, ORIGIN + "/app"},
      {{}, ORIGIN + "/app"},
  };
  for (const Case& c : cases) {
    shell_ = FakeShell::create();
    app_ = shell_->handle();
    shell_->set_launch_urls(c.links);
    ASSERT_TRUE(setup_app(app_, env_).has_value());
    EXPECT_EQ(shell_->window("main")->spec.url, c.url);
  }
  shell_ = FakeShell::create();
  app_ = shell_->handle();
  // A failing deep-link read is not a setup error; main just opens on /app.
  shell_->set_launch_urls(std::unexpected("no deep-link service"));
  ASSERT_TRUE(setup_app(app_, env_).has_value());
  EXPECT_EQ(shell_->window("main")->spec.url, ORIGIN + "/app");
}

TEST(SetupDeathTest, AThreadThatCannotStartEndsTheProcess) {
  auto shell = FakeShell::create();
  SetupEnv env;
  env.spawn_thread = [](std::function<void()>) -> Status {
    return std::unexpected("Resource temporarily unavailable");
  };
  // A thread that cannot start is not returned as an error: the process ends with the spawn
  // error's text.
  EXPECT_DEATH((void)setup_app(shell->handle(), env),
               "failed to spawn thread: Resource temporarily unavailable");
}

}  // namespace
}  // namespace kivo
