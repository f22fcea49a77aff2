/*
 * Checks CommandTable routing. Handlers are found by the exact full command name. A call with no
 * handler is rejected, and the message differs for a well-formed "plugin:module|name" command
 * versus any other name. Registering the same name twice aborts the process.
 */
#include "shell/command_table.h"

#include <gtest/gtest.h>

#include "support/call_helper.h"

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
  // A trailing space or different letter case prevents a match. A well-formed module command gets
  // "not implemented", while one missing the bar or the module name gets "not found". Resolved
  // values come back as JSON, so "app" is answered as a quoted string.
  const Case cases[] = {
      {"show_main_window", "\"app\""},
      {"plugin:app|name", "\"module\""},
      {"show_main_window ", "reject Command show_main_window  not found"},
      {"plugin:App|name", "reject Command plugin:App|name is not implemented by this application"},
      // Not a well-formed module command: nothing could implement it.
      {"plugin:app", "reject Command plugin:app not found"},
      {"plugin:|name", "reject Command plugin:|name not found"},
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
  // The bar is escaped because the death message is matched as a regular expression.
  EXPECT_DEATH(table.add("plugin:app|name", [](const CommandCall&) {}),
               "command plugin:app\\|name is registered twice");
}

}  // namespace
}  // namespace kivo
