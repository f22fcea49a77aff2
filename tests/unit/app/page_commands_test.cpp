#include "app/page_commands.h"

#include <gtest/gtest.h>

#include "app/commands.h"
#include "config/build_config.h"
#include "support/call_helper.h"
#include "support/fake_shell.h"

namespace kivo {
namespace {

using nlohmann::json;
using testing::answer;
using testing::FakeShell;

const std::string LOCAL_PAGE = std::string(build::SERVICE_ORIGIN) + "/app";
const std::string WWW_PAGE = "https://" + std::string(build::SERVICE_WWW_HOST) + "/app";

class Notifications : public NotificationService {
 public:
  bool available() override { return true; }
  void show(NotificationContent, std::function<void(Status)> done) override { done({}); }
};

// The one table the bridge answers from holds the application's commands and each module's whose
// part the shell lent, and every call reaches it through the grants, as in the client.
TEST(PageCommands, EveryModuleThroughTheGrants) {
  auto shell = FakeShell::create();
  Notifications notifications;
  EventModule events([](const std::string&, const std::string&) {});
  std::map<std::string, WindowCommand> window_commands{
      {"title", [](const WindowCommandArgs& args) -> CommandCall::Reply { return args.label; }}};
  shell->set_commands(
      page_commands(application_commands(), {.events = &events,
                                             .window_commands = std::move(window_commands),
                                             .opener = true,
                                             .notifications = &notifications}));
  auto call = [&](std::string command, json args, std::string label = "main",
                  std::string page = LOCAL_PAGE) {
    return answer(
        *shell->invoke(std::move(command), std::move(args), std::move(label), std::move(page)));
  };
  EXPECT_EQ(call("get_autostart", {}), "false");
  EXPECT_EQ(call("plugin:app|name", {}), "\"Kivo\"");
  EXPECT_EQ(call("plugin:event|listen", {{"event", "ping"}, {"handler", 1}}), "1");
  EXPECT_EQ(call("plugin:window|title", {}), "\"main\"");
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}),
            "reject Not allowed to open url file:///etc/passwd");
  EXPECT_EQ(call("plugin:notification|is_permission_granted", {}, "msgpop", WWW_PAGE), "true");

  // What the grants do not give a page never reaches a command.
  EXPECT_EQ(call("plugin:window|title", {}, "callpop"),
            "reject Command plugin:window|title not allowed by ACL");
  EXPECT_EQ(call("plugin:app|name", {}, "main", WWW_PAGE),
            "reject Command plugin:app|name not allowed by ACL");
  EXPECT_EQ(call("get_autostart", {}, "main", WWW_PAGE),
            "reject Command get_autostart not allowed by ACL");
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://example.com/"}}, "main", WWW_PAGE),
            "reject Command plugin:opener|open_url not allowed by ACL");
  EXPECT_TRUE(shell->opened_urls().empty());
}

// A module the shell lent nothing has no commands: a granted call of one is answered as
// unimplemented.
TEST(PageCommands, AModuleNotLentIsNotImplemented) {
  auto shell = FakeShell::create();
  shell->set_commands(page_commands(application_commands(), {}));
  for (const char* command : {"plugin:event|listen", "plugin:window|title",
                              "plugin:opener|open_url", "plugin:notification|notify"}) {
    EXPECT_EQ(answer(*shell->invoke(command, {{"url", "https://example.com/"}})),
              "reject Command " + std::string(command) + " is not implemented by this application");
  }
  EXPECT_EQ(answer(*shell->invoke("plugin:app|name", json::object())), "\"Kivo\"");
}

}  // namespace
}  // namespace kivo
