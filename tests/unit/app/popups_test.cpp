/*
 * Tests the two popup commands, call_popup_show and toast_popup_show, which each open one
 * borderless, always-on-top window (callpop or msgpop) near the bottom-right corner of the primary
 * monitor. Each test invokes a command on a FakeShell, runs the task the command spawns and reads
 * its single reply, where "null" means success and "reject ..." carries the error. The window's
 * URL carries the arguments form-encoded, and its position comes from popup_corner_position.
 * Showing a popup whose label already exists destroys the old window and waits for it to go before
 * the new one is built, while bad arguments leave the old window untouched.
 */
#include "app/popups.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/commands.h"
#include "config/build_config.h"
#include "support/call_helper.h"
#include "support/fake_shell.h"

namespace kivo {
namespace {

using nlohmann::json;
using testing::answer;
using ::testing::ElementsAre;
using testing::FakeShell;
using testing::ReplyLog;

const std::string ORIGIN(build::SERVICE_ORIGIN);
const Monitor RETINA{.position = {0, 0}, .size = {2560, 1440}, .scale_factor = 2.0};
const Monitor FULL_HD{.position = {0, 0}, .size = {1920, 1080}, .scale_factor = 1.0};

const json CALL_ARGS = {{"name", "Ann"}, {"avatar", "a.png"}, {"channel", "c1"}};
const json TOAST_ARGS = {{"title", "Hi"}, {"body", "there"}, {"avatar", ""}, {"target", "t1"}};

// Each test starts with reset process statics, the application's command table and a RETINA
// primary monitor, so popup positions match the RETINA rows of the corner table.
class PopupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::reset_process_statics();
    shell_->set_commands(application_commands());
    shell_->set_monitor(RETINA);
  }

  // Invokes the command and runs its task; the call's one answer.
  std::string show(const std::string& command, const json& args) {
    auto replies = shell_->invoke(command, args);
    // invoke only spawns the command's async task, so there is no reply until the pending tasks
    // run.
    shell_->run_pending_tasks();
    return answer(*replies);
  }

  std::optional<LogicalPosition> position(const std::string& label) const {
    auto window = shell_->window(label);
    // This is nullopt both when the window is missing and when its spec has no position.
    return window ? window->spec.position : std::nullopt;
  }

  std::shared_ptr<FakeShell> shell_ = FakeShell::create();
};

// Positions are in logical units: the monitor's size is divided by its scale factor, x always sits
// 376 left of the right edge, and the offset is taken off the bottom. RETINA (2560x1440 at 2.0, or
// 1280x720 logical) gives x = 1280 − 376 = 904, and the three offsets put y at 530, 550 and 426.
// The monitor left of the primary adds its origin (-1920, -200), and 2880x1800 at 1.5 is 1920x1200
// logical. With no monitor the result is always (24, 24).
TEST(PopupCorner, FromTheMonitorsBottomRightCorner) {
  struct Row {
    std::optional<Monitor> monitor;
    double offset;
    LogicalPosition corner;
  };
  const Monitor left_of_primary{.position = {-1920, -200}, .size = {1920, 1080}, .scale_factor = 1};
  const Row rows[] = {
      {RETINA, CALL_POPUP_OFFSET, {904, 530}},
      {RETINA, TOAST_POPUP_OFFSET, {904, 550}},
      {RETINA, TOAST_POPUP_OFFSET + TOAST_RAISE_OVER_CALL_POPUP, {904, 426}},
      {FULL_HD, CALL_POPUP_OFFSET, {1544, 890}},
      {FULL_HD, TOAST_POPUP_OFFSET, {1544, 910}},
      {FULL_HD, TOAST_POPUP_OFFSET + TOAST_RAISE_OVER_CALL_POPUP, {1544, 786}},
      {left_of_primary, CALL_POPUP_OFFSET, {-376, 690}},
      {Monitor{.position = {0, 0}, .size = {2880, 1800}, .scale_factor = 1.5},
       CALL_POPUP_OFFSET,
       {1544, 1010}},
      {std::nullopt, CALL_POPUP_OFFSET, {24, 24}},
      {std::nullopt, TOAST_POPUP_OFFSET + TOAST_RAISE_OVER_CALL_POPUP, {24, 24}},
  };
  for (const Row& row : rows) {
    // The offset is streamed so that a failing row can be told apart from the others.
    EXPECT_EQ(popup_corner_position(row.monitor, row.offset), row.corner) << row.offset;
  }
}

TEST_F(PopupsTest, CallPopupWindow) {
  EXPECT_EQ(show("call_popup_show", CALL_ARGS), "null");
  auto window = shell_->window("callpop");
  ASSERT_TRUE(window);
  const WindowSpec& spec = window->spec;
  EXPECT_EQ(spec.url, ORIGIN + "/overlay/call?name=Ann&avatar=a.png&channel=c1");
  EXPECT_EQ(spec.title, "Kivo call");
  EXPECT_EQ(spec.inner_size, (LogicalSize{360, 116}));
  EXPECT_EQ(spec.position, (LogicalPosition{904, 530}));
  EXPECT_FALSE(spec.centered);
  EXPECT_TRUE(spec.visible);
  EXPECT_FALSE(spec.resizable);
  EXPECT_TRUE(spec.transparent);
  EXPECT_FALSE(spec.decorations);
  EXPECT_TRUE(spec.always_on_top);
  EXPECT_FALSE(spec.focused);
  EXPECT_TRUE(spec.focusable);  // a click may still focus it
  EXPECT_FALSE(spec.shadow);
  EXPECT_EQ(spec.initialization_script,
            "window.__KIVO_DESKTOP__ = true; document.documentElement.style.setProperty("
            "'background', 'transparent', 'important');");
  EXPECT_EQ(spec.initialization_script.size(), 117u);
  // Popups get none of the navigation, new-window, download or title handlers that the main window
  // has.
  EXPECT_FALSE(spec.on_navigation || spec.on_new_window || spec.on_download ||
               spec.on_title_changed);
}

TEST_F(PopupsTest, ToastWindowIsRaisedOverAnyCallPopup) {
  EXPECT_EQ(show("toast_popup_show", TOAST_ARGS), "null");
  const WindowSpec spec = shell_->window("msgpop")->spec;
  EXPECT_EQ(spec.url, ORIGIN + "/overlay/toast?title=Hi&body=there&avatar=&target=t1");
  EXPECT_EQ(spec.title, "Kivo message");
  EXPECT_EQ(spec.inner_size, (LogicalSize{360, 92}));
  EXPECT_EQ(spec.position, (LogicalPosition{904, 550}));
  EXPECT_FALSE(spec.focused);
  // This is the same length as the call popup's script, so both popups get the same 117-character
  // script.
  EXPECT_EQ(spec.initialization_script.size(), 117u);

  // A hidden call popup still exists, and still raises the toast.
  shell_->add_window("callpop", /*visible=*/false);
  EXPECT_EQ(show("toast_popup_show", TOAST_ARGS), "null");
  EXPECT_EQ(position("msgpop"), (LogicalPosition{904, 426}));

  // Without a monitor both stay at (24, 24), call popup or not.
  shell_->set_monitor(std::nullopt);
  EXPECT_EQ(show("toast_popup_show", TOAST_ARGS), "null");
  EXPECT_EQ(position("msgpop"), (LogicalPosition{24, 24}));
  EXPECT_EQ(show("call_popup_show", CALL_ARGS), "null");
  EXPECT_EQ(position("callpop"), (LogicalPosition{24, 24}));
}

// nlohmann::json sorts object keys alphabetically, so the URL's name, avatar, channel order comes
// from the command's own key order, not from iterating the arguments.
TEST_F(PopupsTest, ArgumentsAreFormEncodedInOrder) {
  EXPECT_EQ(show("call_popup_show", {{"name", "Ann & Bob Smith"},
                                     {"avatar", "https://cdn.example/a/b c.png?s=64"},
                                     {"channel", ""}}),
            "null");
  // A space becomes +, and &, :, / and ? are percent-escaped, so a value can never split into
  // extra query fields. An empty value still keeps its key.
  EXPECT_EQ(shell_->window("callpop")->spec.url,
            ORIGIN +
                "/overlay/call?name=Ann+%26+Bob+Smith&avatar=https%3A%2F%2Fcdn.example%2Fa%2F"
                "b+c.png%3Fs%3D64&channel=");
  EXPECT_EQ(show("toast_popup_show", {{"title", "caf\u00e9 *-._~"},
                                      {"body", "1+1=2 #x"},
                                      {"avatar", "\u2603"},
                                      {"target", "a=b&c"}}),
            "null");
  // The characters *-._ pass through, ~ becomes %7E, + and # are escaped, and non-ASCII text is
  // percent-encoded as its UTF-8 bytes.
  EXPECT_EQ(shell_->window("msgpop")->spec.url,
            ORIGIN +
                "/overlay/toast?title=caf%C3%A9+*-._%7E&body=1%2B1%3D2+%23x&avatar=%E2%98%83"
                "&target=a%3Db%26c");
}

TEST_F(PopupsTest, ReplacementDestroysTheOldPopupFirst) {
  shell_->add_window("callpop", true);
  shell_->clear_log();
  EXPECT_EQ(show("call_popup_show", CALL_ARGS), "null");
  // The old popup is destroyed before the monitor is queried, and the new one is built only after
  // the old label is reported gone.
  EXPECT_THAT(shell_->ops(), ElementsAre("spawn_async_task", "destroy callpop", "primary_monitor",
                                         "wait_window_gone callpop", "build_window callpop"));
  EXPECT_EQ(position("callpop"), (LogicalPosition{904, 530}));
}

// A shell whose main loop removes a destroyed window only later would still hold the label when
// the replacement is built.
TEST_F(PopupsTest, ReplacementWaitsForALateRemoval) {
  // Destroyed windows now leave the shell only later, so each second show would find its label
  // still taken if it did not wait.
  shell_->defer_destroys(true);
  EXPECT_EQ(show("call_popup_show", CALL_ARGS), "null");
  EXPECT_EQ(show("call_popup_show", {{"name", "Bo"}, {"avatar", ""}, {"channel", "c2"}}), "null");
  EXPECT_EQ(show("toast_popup_show", TOAST_ARGS), "null");
  EXPECT_EQ(show("toast_popup_show", TOAST_ARGS), "null");
  EXPECT_EQ(shell_->window("callpop")->spec.url,
            ORIGIN + "/overlay/call?name=Bo&avatar=&channel=c2");
}

TEST_F(PopupsTest, ArgumentErrorLeavesTheOpenPopupAlone) {
  shell_->add_window("callpop", true);
  shell_->add_window("msgpop", true);
  shell_->clear_log();
  // A missing key is reported with both its name and the command's name.
  EXPECT_EQ(show("call_popup_show", {{"name", "Ann"}, {"avatar", "a.png"}}),
            "reject invalid args `channel` for command `call_popup_show`: command call_popup_show "
            "missing required key channel");
  // Both body and avatar have the wrong type, but only body, the first key checked, is reported.
  EXPECT_EQ(show("toast_popup_show", {{"title", "Hi"}, {"body", 1}, {"avatar", 2}}),
            "reject invalid args `body` for command `toast_popup_show`: invalid type: integer "
            "`1`, expected a string");
  // Only the two task spawns appear: arguments are rejected before any destroy, monitor query or
  // build.
  EXPECT_THAT(shell_->ops(), ElementsAre("spawn_async_task", "spawn_async_task"));
  EXPECT_TRUE(shell_->window("callpop"));
  EXPECT_TRUE(shell_->window("msgpop"));
}

TEST_F(PopupsTest, BuildErrorIsTheReplyAndTheOldPopupIsGone) {
  shell_->add_window("msgpop", true);
  shell_->fail_window_builds("msgpop", "no webview");
  // The old toast is destroyed before the build, so a failed build leaves no msgpop at all.
  EXPECT_EQ(show("toast_popup_show", TOAST_ARGS), "reject no webview");
  EXPECT_FALSE(shell_->window("msgpop"));
}

TEST_F(PopupsTest, ConcurrentShowsEachGetOneReply) {
  shell_->add_window("callpop", true);
  std::vector<std::shared_ptr<ReplyLog>> replies;
  for (int i = 0; i < 4; ++i) {
    replies.push_back(shell_->invoke("call_popup_show", CALL_ARGS));
    replies.push_back(shell_->invoke("toast_popup_show", TOAST_ARGS));
  }
  // The tasks run on several threads at once, so destroys and builds of the same label can
  // interleave.
  shell_->run_pending_tasks_in_parallel();
  int built = 0;
  for (const auto& log : replies) {
    ASSERT_EQ(log->count(), 1u);
    // Interleaved shows may find the label taken; that is the only failure allowed.
    if (log->first()->has_value()) {
      ++built;
    } else {
      EXPECT_THAT(log->first()->error(), ::testing::HasSubstr("already exists"));
    }
  }
  // At least two shows succeed, and both labels exist once all the tasks have finished.
  EXPECT_GE(built, 2);
  EXPECT_TRUE(shell_->window("callpop"));
  EXPECT_TRUE(shell_->window("msgpop"));
  // Every window operation came from a task's thread, none from this one.
  for (const auto& entry : shell_->log()) {
    if (entry.op != "spawn_async_task") EXPECT_NE(entry.thread, std::this_thread::get_id());
  }
}

}  // namespace
}  // namespace kivo
