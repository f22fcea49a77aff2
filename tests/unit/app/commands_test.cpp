/*
 * Tests the application's command table through a fake shell. Each test invokes a command by name
 * with JSON arguments, turns the reply into text with answer, and then checks the operations the
 * shell recorded. Refused calls reply with text that starts with "reject". Accepted calls reply
 * with JSON text such as "null" or "false". SetUp installs application_commands into a fresh shell
 * before any call is made.
 */
#include "app/commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/build_config.h"
#include "support/call_helper.h"
#include "support/fake_shell.h"

namespace kivo {
namespace {

using nlohmann::json;
using testing::answer;
using ::testing::Contains;
using ::testing::ElementsAre;
using testing::FakeShell;
using ::testing::IsEmpty;

// Kept as a std::string so that page paths can be appended to it, as the last test does for the
// page of an accepted call.
const std::string ORIGIN(build::SERVICE_ORIGIN);

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process-wide statics are reset before the commands are installed, so state left by an
    // earlier test cannot change these replies.
    testing::reset_process_statics();
    shell_->set_commands(application_commands());
  }

  // answer reads the reply that is already there. A command that replies only after a task runs,
  // such as call_popup_show, has to be invoked directly instead, as
  // PopupShowAnswersOnlyWhenItsTaskEnds does.
  std::string call(const std::string& command, json args = json::object()) {
    return answer(*shell_->invoke(command, std::move(args)));
  }

  std::shared_ptr<FakeShell> shell_ = FakeShell::create();
};

// Each row pairs a command and its arguments with the exact reply text. A type error names the
// JSON kind and the value it got, for example "integer `1`, expected a boolean".
TEST_F(CommandsTest, ArgumentAndReplyTable) {
  struct Row {
    const char* command;
    json args;
    std::string answer;
  };
  // Unknown extra keys are ignored, and get_autostart accepts even null arguments. For
  // set_autostart_setting, an array is read as an object with no keys, so it is reported as a
  // missing key.
  const Row rows[] = {
      {"notify_toast", {{"title", "t"}, {"body", "b"}, {"target", "x"}}, "reject unsupported"},
      {"notify_toast",
       {{"body", "b"}, {"target", "x"}},
       "reject invalid args `title` for command `notify_toast`: command notify_toast missing "
       "required key title"},
      // The first failing key in reading order is the one reported.
      {"notify_toast",
       {{"title", "t"}, {"target", 3}},
       "reject invalid args `body` for command `notify_toast`: command notify_toast missing "
       "required key body"},
      {"notify_toast",
       {{"title", "t"}, {"body", "b"}, {"target", 3}},
       "reject invalid args `target` for command `notify_toast`: invalid type: integer `3`, "
       "expected a string"},
      {"notify_toast",
       {{"title", nullptr}, {"body", "b"}, {"target", "x"}},
       "reject invalid args `title` for command `notify_toast`: invalid type: null, expected a "
       "string"},
      {"get_autostart", json::object(), "false"},
      {"get_autostart", {{"enabled", true}, {"anything", 1}}, "false"},
      {"get_autostart", nullptr, "false"},
      {"set_autostart_setting", {{"enabled", true}}, "false"},
      {"set_autostart_setting", {{"enabled", false}, {"extra", "ignored"}}, "false"},
      {"set_autostart_setting", json::object(),
       "reject invalid args `enabled` for command `set_autostart_setting`: command "
       "set_autostart_setting missing required key enabled"},
      {"set_autostart_setting",
       {{"enabled", "yes"}},
       "reject invalid args `enabled` for command `set_autostart_setting`: invalid type: string "
       "\"yes\", expected a boolean"},
      {"set_autostart_setting",
       {{"enabled", 1}},
       "reject invalid args `enabled` for command `set_autostart_setting`: invalid type: integer "
       "`1`, expected a boolean"},
      {"set_autostart_setting", json::array({true}),
       "reject invalid args `enabled` for command `set_autostart_setting`: command "
       "set_autostart_setting missing required key enabled"},
      {"overlay_set_interactive",
       {{"interactive", 0.5}},
       "reject invalid args `interactive` for command `overlay_set_interactive`: invalid type: "
       "floating point `0.5`, expected a boolean"},
  };
  // On failure the command and its arguments are streamed out, so the failing row can be
  // identified.
  for (const Row& row : rows) {
    EXPECT_EQ(call(row.command, row.args), row.answer) << row.command << " " << row.args;
  }
  // Not one row, accepted or refused, may touch the shell. So get_autostart and
  // set_autostart_setting reply "false" without any recorded operation.
  EXPECT_THAT(shell_->ops(), IsEmpty());
}

// The flag is inverted on its way to the window: interactive true sets ignore_cursor_events to
// false, and interactive false sets it to true. The recorded ops carry the value that was passed.
TEST_F(CommandsTest, OverlaySetInteractiveTogglesClickThrough) {
  shell_->add_window("overlay");
  EXPECT_EQ(call("overlay_set_interactive", {{"interactive", true}}), "null");
  EXPECT_FALSE(shell_->window("overlay")->ignore_cursor_events);
  EXPECT_EQ(call("overlay_set_interactive", {{"interactive", false}}), "null");
  EXPECT_TRUE(shell_->window("overlay")->ignore_cursor_events);
  EXPECT_THAT(shell_->ops(), ElementsAre("ignore_cursor_events overlay false",
                                         "ignore_cursor_events overlay true"));
}

// With no overlay window, the command still succeeds and does nothing.
TEST_F(CommandsTest, OverlaySetInteractiveWithoutOverlayStillRepliesNull) {
  EXPECT_EQ(call("overlay_set_interactive", {{"interactive", true}}), "null");
  EXPECT_THAT(shell_->ops(), IsEmpty());
}

// Closing when neither popup exists replies "null" and records nothing. Each command then removes
// only its own popup.
TEST_F(CommandsTest, PopupCloseDestroysOnlyAnExistingPopup) {
  EXPECT_EQ(call("call_popup_close"), "null");
  EXPECT_EQ(call("toast_popup_close"), "null");
  EXPECT_THAT(shell_->ops(), IsEmpty());

  // The hook vetoes every close request. The popups still vanish, which shows the commands destroy
  // them rather than ask them to close.
  shell_->set_window_event_hook([](const Window&, WindowEvent& event) { event.prevent_close(); });
  shell_->add_window("callpop", true);
  shell_->add_window("msgpop", true);
  EXPECT_EQ(call("call_popup_close"), "null");
  EXPECT_FALSE(shell_->window("callpop"));
  EXPECT_TRUE(shell_->window("msgpop"));
  EXPECT_EQ(call("toast_popup_close"), "null");
  EXPECT_FALSE(shell_->window("msgpop"));
  // A destroy, not a close request that the window-event hook could turn into hiding.
  EXPECT_THAT(shell_->ops(), ElementsAre("destroy callpop", "destroy msgpop"));
}

// Showing the main window also focuses it and runs a script in the page. The script is guarded, so
// it does nothing on a page that lacks the callback.
TEST_F(CommandsTest, ShowMainWindowShowsAndTellsThePage) {
  shell_->add_window("main", false);
  EXPECT_EQ(call("show_main_window"), "null");
  EXPECT_TRUE(shell_->window("main")->visible);
  EXPECT_TRUE(shell_->window("main")->focused);
  EXPECT_THAT(shell_->ops(),
              Contains("eval main window.__kivoVisible && window.__kivoVisible(true)"));
}

// Matching is exact. Case, surrounding whitespace, a trailing newline, an extra letter and the
// empty name all get "not found".
TEST_F(CommandsTest, NamesMatchOnlyAsAWhole) {
  for (const char* name : {"Get_autostart", "get_autostart ", " get_autostart", "GET_AUTOSTART",
                           "get_autostart\n", "show_main_windows", ""}) {
    EXPECT_EQ(call(name), "reject Command " + std::string(name) + " not found") << name;
  }
  // A module's name is never one of the application's commands.
  EXPECT_EQ(call("plugin:app|version"),
            "reject Command plugin:app|version is not implemented by this application");
}

// The reply stays empty until the spawned task runs. Only then do both the reply and the callpop
// window appear.
TEST_F(CommandsTest, PopupShowAnswersOnlyWhenItsTaskEnds) {
  auto replies =
      shell_->invoke("call_popup_show", {{"name", "Ann"}, {"avatar", ""}, {"channel", "c1"}});
  EXPECT_EQ(replies->count(), 0u);
  EXPECT_EQ(shell_->pending_tasks(), 1u);
  EXPECT_THAT(shell_->ops(), ElementsAre("spawn_async_task"));
  shell_->run_pending_tasks();
  EXPECT_EQ(answer(*replies), "null");
  EXPECT_TRUE(shell_->window("callpop"));
}

// The bridge's check comes first: only local pages reach the application's commands, from any
// window, and a refused call does nothing.
TEST_F(CommandsTest, OnlyLocalPagesReachTheCommands) {
  // Pages on the service's www host, another site and about:blank are all refused, even when they
  // come from the main window.
  shell_->add_window("main", false);
  const std::string www_page = "https://" + std::string(build::SERVICE_WWW_HOST) + "/app";
  for (const std::string& page :
       {www_page, std::string("https://accounts.google.com/x"), std::string("about:blank")}) {
    EXPECT_EQ(answer(*shell_->invoke("show_main_window", json::object(), "main", page)),
              "reject Command show_main_window not allowed by ACL")
        << page;
  }
  // A refused call leaves no trace: there are no ops and the main window stays hidden.
  EXPECT_THAT(shell_->ops(), IsEmpty());
  EXPECT_FALSE(shell_->window("main")->visible);

  // From a local page the same command succeeds, even though it comes from a window that was never
  // added.
  EXPECT_EQ(answer(*shell_->invoke("show_main_window", json::object(), "callpop",
                                   ORIGIN + "/overlay/call")),
            "null");
  EXPECT_TRUE(shell_->window("main")->visible);
}

}  // namespace
}  // namespace kivo
