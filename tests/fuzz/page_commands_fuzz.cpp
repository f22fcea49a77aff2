// Page calls as the bridge takes them: any command name and argument text from any window and
// page URL are answered as the real shell answers them (shell/page_call.h), by the grants, the
// argument reader and then the application's commands or the built-in modules. Every call is
// answered exactly once (popup commands by their task), by the handler itself rather than by the
// bridge's fallback for a dropped call; a refusal of the access check is the answer whatever the
// arguments, and arguments that are not JSON get exactly that answer otherwise.
//
// Input: the command name, the arguments' text, the window label and the page URL, separated by
// the part separator.

#include <nlohmann/json.hpp>

#include "app/commands.h"
#include "app/page_commands.h"
#include "config/access.h"
#include "fuzz_shell.h"
#include "fuzz_support.h"
#include "shell/page_call.h"
#include "web/json_text.h"

namespace {

using kivo::fuzz::printable;

class Notifications : public kivo::NotificationService {
 public:
  bool available() override { return true; }
  void show(kivo::NotificationContent, std::function<void(kivo::Status)> done) override {
    done({});
  }
};

// The shell keeps the real context (the grants decide everything here) and is renewed now and
// then, so that what it records does not pile up; between inputs its windows are put back.
std::shared_ptr<kivo::testing::FakeShell> shell_for_input() {
  static std::shared_ptr<kivo::testing::FakeShell> shell;
  static size_t uses = 0;
  if (!shell || ++uses % 4096 == 0)
    shell = kivo::testing::FakeShell::create(kivo::fuzz::real_context());
  kivo::testing::reset_process_statics();
  // Only the popup commands build windows.
  for (const char* label : {"callpop", "msgpop"}) {
    if (auto window = shell->handle().get_window_by_label(label)) (void)window->destroy();
  }
  shell->add_window("main", true);
  shell->add_window("overlay");
  shell->clear_log();
  return shell;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = kivo::fuzz::split_parts(kivo::fuzz::as_text(data, size), 4);
  const std::string command(parts[0]);
  const std::string args(parts[1]);
  const std::string label = parts[2].empty() ? std::string("main") : std::string(parts[2]);
  const std::string page_url =
      parts[3].empty() ? std::string("https://kivoapp.example/app") : std::string(parts[3]);
  // The engine hands over the name, the label and the URL as text; the arguments are the page's
  // own and may be anything.
  if (!kivo::fuzz::is_valid_utf8(command) || !kivo::fuzz::is_valid_utf8(label) ||
      !kivo::fuzz::is_valid_utf8(page_url)) {
    return 0;
  }

  auto shell = shell_for_input();
  Notifications notifications;
  kivo::EventModule events([&](const std::string& event, const std::string& payload) {
    shell->emit_event(event, payload);
  });
  // The application's commands and the modules' in one table, as the real shell registers them
  // (the window commands are the toolkit's and have no stand-in here).
  shell->set_commands(kivo::page_commands(
      kivo::application_commands(),
      {.events = &events, .window_commands = {}, .opener = true, .notifications = &notifications}));

  const kivo::AccessDecision decision = kivo::check_page_call(
      shell->context(),
      kivo::PageCall{
          .command = command, .window_label = label, .webview_label = label, .page_url = page_url});
  const auto* refused = std::get_if<kivo::access::Refused>(&decision);
  const bool json = kivo::parse_page_json_value(args).has_value();

  const auto replies = shell->invoke_text(command, args, label, page_url);
  shell->run_pending_tasks();
  shell->set_commands({});
  const std::string what = printable(command) + " " + printable(args) + " from " +
                           printable(label) + " at " + printable(page_url);
  FUZZ_CHECK(replies->count() == 1, std::to_string(replies->count()) + " answers to " + what);
  const auto reply = *replies->first();
  if (!reply) {
    FUZZ_CHECK(reply.error() != "Command " + command + " was not answered", "dropped: " + what);
    FUZZ_CHECK(!reply.error().empty(), what);
  }
  if (refused) {
    FUZZ_CHECK(!reply && reply.error() == refused->text, what);
  } else if (!json) {
    FUZZ_CHECK(!reply && reply.error() == kivo::ARGS_NOT_JSON_TEXT, "unreadable: " + what);
  } else {
    FUZZ_CHECK(reply || reply.error() != kivo::ARGS_NOT_JSON_TEXT, "readable: " + what);
  }
  if (std::holds_alternative<kivo::access::ToApplication>(decision)) {
    FUZZ_CHECK(kivo::is_local_page(shell->context().settings.app_url, page_url) ||
                   shell->context().grants.allowed_commands.contains(command),
               "an application command from a remote page: " + what);
  }
  return 0;
}
