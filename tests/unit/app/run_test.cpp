/*
 * Tests run, which registers the invoke handler, the shell modules and the hooks on a
 * FakeShellBuilder, then builds and runs the app, returning 0 when both succeed. Module settings
 * are read back from builder.plugins by index, and that index follows the registration order. A
 * failure during build or setup ends the process with a message, which the death tests check.
 */
#include "app/run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_shell.h"

namespace kivo {
namespace {

using ::testing::ElementsAre;
using testing::FakeShellBuilder;

TEST(Run, RegistersHandlerModulesAndHooksInOrderThenBuildsAndRuns) {
  FakeShellBuilder builder;
  EXPECT_EQ(run(builder), 0);
  EXPECT_THAT(
      builder.registrations,
      ElementsAre("invoke_handler", "plugin:single-instance", "plugin:deep-link",
                  "plugin:window-state", "plugin:opener", "plugin:updater", "plugin:notification",
                  "setup_hook", "window_event_hook", "build", "run"));
  // The built context carries the package version from the build settings.
  ASSERT_TRUE(builder.built_context.has_value());
  EXPECT_EQ(builder.built_context->package.version.to_string(), "0.4.34");
}

TEST(Run, ConfiguresTheWindowStateModule) {
  FakeShellBuilder builder;
  run(builder);
  // Index 2 is the window-state module, third in the registration order checked above.
  const auto& state = std::get<plugin::WindowState>(builder.plugins.at(2));
  EXPECT_EQ(state.filename, ".window-state.json");
  EXPECT_EQ(state.flags, (plugin::WindowStateFlags{.size = true,
                                                   .position = true,
                                                   .maximized = true,
                                                   .visible = true,
                                                   .decorations = false,
                                                   .fullscreen = true}));
  // The overlay and popup windows are kept out of the saved window state.
  EXPECT_THAT(state.denylist, ElementsAre("overlay", "callpop", "msgpop"));
}

TEST(Run, ASecondLaunchBringsTheMainWindowForward) {
  FakeShellBuilder builder;
  run(builder);
  builder.shell->add_window("main");
  const auto& single = std::get<plugin::SingleInstance>(builder.plugins.at(0));
  // The second launch's arguments and folder are passed to the handler, which makes the existing
  // main window visible.
  single.on_second_instance(builder.shell->handle(), {"kivo", "--anything"}, "/tmp");
  EXPECT_TRUE(builder.shell->window("main")->visible);
}

TEST(Run, UnknownCommandsAreLeftToTheBridge) {
  FakeShellBuilder builder;
  run(builder);
  auto replies = builder.shell->invoke("no_such_command", nlohmann::json::object());
  ASSERT_EQ(replies->count(), 1u);
  // The error text comes from the command bridge, since none of the application's handlers claims
  // this name.
  EXPECT_EQ(replies->first()->error(), "Command no_such_command not found");
}

TEST(RunDeathTest, AFailedBuildEndsTheProcessWithItsError) {
  FakeShellBuilder builder;
  builder.build_error = "no display";
  // EXPECT_DEATH runs run in a child process and matches the message against what that process
  // writes to stderr.
  EXPECT_DEATH(run(builder), "error while running Kivo: no display");
}

TEST(RunDeathTest, AFailedSetupEndsTheProcessWithTheShellsMessage) {
  FakeShellBuilder builder;
  builder.run_setup = true;
  // run_setup makes the fake builder call the setup hook, and failing the main window's build
  // inside it is what makes setup fail.
  builder.prepare_shell = [](testing::FakeShell& shell) {
    shell.fail_window_builds("main", "boom");
  };
  EXPECT_DEATH(run(builder), "Failed to setup app: error encountered during setup hook: boom");
}

}  // namespace
}  // namespace kivo
