#include "shell/command_table.h"

#include <gtest/gtest.h>

#include "app/modules/window_module.h"
#include "unit/modules/call_helper.h"

namespace kivo {
namespace {

using testing::FakeShell;
using testing::make_call;

TEST(CommandTable, RoutesByTheWholeNameAndNamesWhatNothingAnswers) {
  auto shell = FakeShell::create();
  CommandTable table;
  table.add("show_main_window", [](const CommandCall& call) { call.resolve("app"); });
  table.add("plugin:app|name", [](const CommandCall& call) { call.resolve("module"); });
  struct Case {
    const char* command;
    std::string answer;
  };
  const Case cases[] = {
      {"show_main_window", "ok \"app\""},
      {"plugin:app|name", "ok \"module\""},
      {"show_main_window ", "error Command show_main_window  not found"},
      {"plugin:App|name", "error Command plugin:App|name is not implemented by this application"},
      // Not a well-formed module command: nothing could implement it.
      {"plugin:app", "error Command plugin:app not found"},
      {"plugin:|name", "error Command plugin:|name not found"},
  };
  for (const Case& c : cases) {
    auto call = make_call(*shell, c.command, nlohmann::json::object());
    table.answer(call.call);
    EXPECT_EQ(call.answer(), c.answer) << c.command;
  }
}

TEST(CommandTableDeathTest, ANameRegisteredTwiceIsAProgrammingError) {
  CommandTable table;
  table.add("plugin:app|name", [](const CommandCall&) {});
  EXPECT_DEATH(table.add("plugin:app|name", [](const CommandCall&) {}),
               "command plugin:app\\|name is registered twice");
}

TEST(WindowCommandArgs, LabelDefaultsToTheCallingWindowAndMustBeAText) {
  auto shell = FakeShell::create();
  auto read = [&](nlohmann::json args) {
    auto call = make_call(*shell, "plugin:window|title", std::move(args), "callpop");
    auto read = read_window_command_args(call.call);
    call.call.resolve(nullptr);
    return read;
  };
  EXPECT_EQ(read(nlohmann::json::object())->label, "callpop");
  EXPECT_EQ(read({{"label", nullptr}})->label, "callpop");
  EXPECT_EQ(read({{"label", "main"}})->label, "main");
  EXPECT_EQ(read({{"label", 3}}).error(),
            "invalid args `label` for command `plugin:window|title`: expected a string");
  EXPECT_FALSE(read({{"x", 1}})->point);
  EXPECT_FALSE(read({{"x", 1}, {"y", "2"}})->point);
  auto point = read({{"x", 1.5}, {"y", -2}})->point;
  ASSERT_TRUE(point);
  EXPECT_EQ(point->x, 1.5);
  EXPECT_EQ(point->y, -2);
}

}  // namespace
}  // namespace kivo
