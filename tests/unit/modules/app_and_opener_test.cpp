/*
 * Drives the app and opener command handlers against a fake shell and checks the text each call
 * answers with. run_app and run_opener build a call with make_call, require the handler to claim
 * it, and return its single reply as "ok <json>" or "error <text>". Calls a handler refuses are
 * resolved by the test itself afterwards. The opener tests then read back from the fake shell
 * which URLs and items actually reached it, so a refused request is proven never to have got
 * through.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/modules/app_module.h"
#include "app/modules/opener_module.h"
#include "call_helper.h"
#include "kivo/build_config.h"
#include "unit/installed/temp_dir.h"

namespace kivo {
namespace {

using testing::FakeShell;
using testing::make_call;

std::string run_app(FakeShell& shell, std::string command, nlohmann::json args = {}) {
  auto call = make_call(shell, std::move(command), std::move(args));
  // A handler that claims a command must answer it exactly once; answer() shows "none" or "twice"
  // otherwise, so a missing or repeated reply fails the comparison.
  EXPECT_TRUE(handle_app_command(call.call));
  return call.answer();
}

std::string run_opener(FakeShell& shell, std::string command, nlohmann::json args) {
  auto call = make_call(shell, std::move(command), std::move(args));
  EXPECT_TRUE(handle_opener_command(call.call));
  return call.answer();
}

TEST(AppModule, AnswersTheApplicationsOwnQueries) {
  auto shell = FakeShell::create();
  EXPECT_EQ(run_app(*shell, "plugin:app|name"), "ok \"Kivo\"");
  EXPECT_EQ(run_app(*shell, "plugin:app|version"), "ok \"0.4.34\"");
  EXPECT_EQ(run_app(*shell, "plugin:app|identifier"),
            "ok \"" + std::string(build::IDENTIFIER) + "\"");
  EXPECT_EQ(run_app(*shell, "plugin:app|supports_multiple_windows"), "ok true");
  EXPECT_EQ(run_app(*shell, "plugin:app|register_listener", {{"event", "back"}, {"handler", 3}}),
            "ok null");
  // remove_listener without an event fails argument parsing; only the start of the message is
  // compared because the text goes on past it.
  EXPECT_TRUE(
      run_app(*shell, "plugin:app|remove_listener", {})
          .starts_with("error invalid args `event` for command `plugin:app|remove_listener`"));

  // An unknown member, a differently cased name and a command lacking the plugin prefix are all
  // refused, so matching is exact and case-sensitive.
  for (std::string command : {"plugin:app|default_window_icon", "plugin:app|Name", "name"}) {
    auto call = make_call(*shell, command, {});
    EXPECT_FALSE(handle_app_command(call.call)) << command;
    // The handler left this call unanswered, so the test resolves it here.
    call.call.resolve(nullptr);
  }
}

TEST(OpenerModule, OpensOnlyUrlsInsideTheScopeWithTheDefaultApplication) {
  auto shell = FakeShell::create();
  // Only https and mailto URLs with no chosen program (a null "with" counts as none) reach the
  // shell. The file and ftp schemes, and any named program, are refused with the URL and program
  // echoed back.
  EXPECT_EQ(run_opener(*shell, "plugin:opener|open_url", {{"url", "https://example.com/a?b"}}),
            "ok null");
  EXPECT_EQ(run_opener(*shell, "plugin:opener|open_url",
                       {{"url", "mailto:someone@example.com"}, {"with", nullptr}}),
            "ok null");
  EXPECT_EQ(run_opener(*shell, "plugin:opener|open_url", {{"url", "file:///etc/passwd"}}),
            "error Not allowed to open url file:///etc/passwd");
  EXPECT_EQ(run_opener(*shell, "plugin:opener|open_url", {{"url", "ftp://example.com/"}}),
            "error Not allowed to open url ftp://example.com/");
  EXPECT_EQ(run_opener(*shell, "plugin:opener|open_url",
                       {{"url", "https://example.com/"}, {"with", "firefox"}}),
            "error Not allowed to open url https://example.com/ with firefox");
  EXPECT_TRUE(run_opener(*shell, "plugin:opener|open_url", {{"url", 5}})
                  .starts_with("error invalid args `url` for command `plugin:opener|open_url`"));
  EXPECT_EQ(shell->opened_urls(),
            (std::vector<std::string>{"https://example.com/a?b", "mailto:someone@example.com"}));
}

TEST(OpenerModule, RevealsOnlyAnExistingAbsoluteItemNamedPlainly) {
  kivo::testing::TempDir dir;
  std::filesystem::create_directories(dir / "sub");
  std::ofstream(dir / "a file.txt") << "x";
  auto shell = FakeShell::create();
  struct Case {
    std::string path;
    std::string answer;
  };
  // A trailing slash after a file still names the file, and "." and ".." components collapse, so
  // sub/./../sub/. reveals sub. Relative, missing and empty paths get their own errors.
  const Case cases[] = {
      {dir / "a file.txt", "ok null"},
      {dir / "a file.txt/", "ok null"},  // names the file, which is shown in its folder
      {dir / "sub/./../sub/.", "ok null"},
      {"a file.txt", "error cannot reveal a file.txt: not an absolute path"},
      {dir / "missing", "error cannot reveal " + dir / "missing" + ": no such file or folder"},
      {"", "error no path to reveal"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run_opener(*shell, "plugin:opener|reveal_item_in_dir", {{"path", c.path}}), c.answer)
        << c.path;
  }
  EXPECT_TRUE(run_opener(*shell, "plugin:opener|reveal_item_in_dir", {})
                  .starts_with("error invalid args `path`"));
  // Revealed items are recorded normalised and in call order, which is why the file appears twice
  // and the dotted path appears as plain sub.
  EXPECT_EQ(shell->revealed_items(), (std::vector<std::filesystem::path>{
                                         dir / "a file.txt", dir / "a file.txt", dir / "sub"}));

  auto other = make_call(*shell, "plugin:opener|open_path", {{"path", "/tmp"}});
  // open_path belongs to no handler in this module, so it is refused rather than answered.
  EXPECT_FALSE(handle_opener_command(other.call));
  other.call.resolve(nullptr);
}

TEST(OpenerModule, TheFolderThatShowsAnItemIsTheOneHoldingIt) {
  for (auto [item, folder] : {std::pair{"/etc/passwd/", "/etc"},
                              {"/etc/passwd", "/etc"},
                              {"/etc/passwd/.", "/etc"},
                              {"/home/ada/", "/home"},
                              {"/etc/passwd/..", "/"},
                              {"/", "/"}}) {
    // Trailing separators and "." are dropped before the parent is taken. "/etc/passwd/.."
    // therefore resolves to /etc, whose parent is /, and / is its own folder.
    EXPECT_EQ(folder_of_item(item), std::filesystem::path(folder)) << item;
  }
}

}  // namespace
}  // namespace kivo
