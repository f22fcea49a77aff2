// Page commands as the bridge hands them over: any command name and JSON arguments from any
// window and page URL go through the access check and then to the application's commands or the
// built-in modules, as in the real shell. Every call is answered exactly once (popup commands
// by their task), by the handler itself rather than by the bridge's fallback for a dropped call,
// and a refusal of the access check is the answer.
//
// Input: the command name, the arguments (JSON; text that is not JSON is sent as a JSON string),
// the window label and the page URL, separated by the part separator.

#include <nlohmann/json.hpp>

#include "app/commands.h"
#include "app/modules/app_module.h"
#include "app/modules/event_module.h"
#include "app/modules/notification_module.h"
#include "app/modules/opener_module.h"
#include "config/access.h"
#include "fuzz_shell.h"
#include "fuzz_support.h"
#include "shell/command_table.h"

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
  nlohmann::json args = nlohmann::json::parse(parts[1], nullptr, false);
  if (args.is_discarded()) args = std::string(parts[1]);
  const std::string label = parts[2].empty() ? std::string("main") : std::string(parts[2]);
  const std::string page_url =
      parts[3].empty() ? std::string("https://kivoapp.example/app") : std::string(parts[3]);
  // The bridge hands over JSON that a page could send: valid UTF-8 throughout.
  if (!kivo::fuzz::is_valid_utf8(command) || !kivo::fuzz::is_valid_utf8(label) ||
      !kivo::fuzz::is_valid_utf8(page_url)) {
    return 0;
  }

  auto shell = shell_for_input();
  Notifications notifications;
  kivo::EventModule events([&](const std::string& event, const std::string& payload) {
    shell->emit_event(event, payload);
  });
  std::optional<std::string> refusal;
  bool to_application = false;
  // The application's commands and the modules' in one table, as the real shell registers them.
  kivo::CommandTable commands = kivo::application_commands();
  kivo::add_app_commands(commands);
  events.add_commands(commands);
  kivo::add_notification_commands(commands, notifications);
  kivo::add_opener_commands(commands);
  shell->set_invoke_handler([&](const kivo::CommandCall& call) {
    const kivo::AccessDecision decision = kivo::check_page_call(
        call.app().context(), kivo::PageCall{.command = call.command(),
                                             .window_label = call.window_label(),
                                             .webview_label = call.window_label(),
                                             .page_url = call.page_url()});
    if (const auto* refused = std::get_if<kivo::access::Refused>(&decision)) {
      refusal = refused->text;
      call.reject(refused->text);
      return true;
    }
    to_application = std::holds_alternative<kivo::access::ToApplication>(decision);
    commands.answer(call);
    return true;
  });

  const auto replies = shell->invoke(command, args, label, page_url);
  shell->run_pending_tasks();
  shell->set_invoke_handler({});
  const std::string what =
      printable(command) + " " +
      printable(args.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) + " from " +
      printable(label) + " at " + printable(page_url);
  FUZZ_CHECK(replies->count() == 1, std::to_string(replies->count()) + " answers to " + what);
  const auto reply = *replies->first();
  if (!reply) {
    FUZZ_CHECK(reply.error() != "Command " + command + " was not answered", "dropped: " + what);
    FUZZ_CHECK(!reply.error().empty(), what);
  }
  if (refusal) FUZZ_CHECK(!reply && reply.error() == *refusal, what);
  if (to_application) {
    FUZZ_CHECK(kivo::is_local_page(shell->context().settings.app_url, page_url) ||
                   shell->context().grants.allowed_commands.contains(command),
               "an application command from a remote page: " + what);
  }
  return 0;
}
