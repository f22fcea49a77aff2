/*
 * Registers the notification commands on a CommandTable. notify validates the options, picks the
 * title (the page's own, else the product name) and hands the content to the NotificationService,
 * settling the call in the service's callback. The permission commands answer from
 * service.available() alone. escape_notification_markup is a separate helper for services that
 * read markup in bodies.
 */
#include "app/modules/notification_module.h"

#include <nlohmann/json.hpp>

#include "config/app_context.h"
#include "config/module_command.h"
#include "shell/command_args.h"

namespace kivo {
namespace {

using nlohmann::json;

// Every problem with the options is reported against the one argument, "options".
std::string args_error(const CommandCall& call, std::string_view what) {
  return invalid_args_text(call, "options", what);
}

// A text option: absent and null are none; anything but a string is an error.
std::expected<std::optional<std::string>, std::string> text_option(const CommandCall& call,
                                                                   const json& options,
                                                                   const char* key) {
  auto it = options.find(key);
  // An absent key and an explicit null both mean none, so {"title": null} falls back just as a
  // missing title does, while 5 or true is an error.
  if (it == options.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    return std::unexpected(args_error(call, std::string(key) + " must be a string"));
  }
  return it->get<std::string>();
}

void notify(const CommandCall& call, NotificationService& service) {
  auto options = required_command_arg(call, "options");
  if (!options) return call.reject(options.error());
  // Options present but not an object, such as a text, are rejected before any option is read.
  if (!(*options)->is_object()) return call.reject(args_error(call, "options must be an object"));
  auto title = text_option(call, **options, "title");
  if (!title) return call.reject(title.error());
  auto body = text_option(call, **options, "body");
  if (!body) return call.reject(body.error());

  NotificationContent content;
  // An empty title text is kept as given, and only a missing or null one uses the product name.
  // Without a product name, the title is empty.
  content.title = title->has_value()
                      ? **title
                      : call.app().context().settings.product_name.value_or(std::string());
  content.body = body->value_or(std::string());
  // The call is captured by value because show may answer later, on any thread, and the call is
  // settled only there.
  service.show(std::move(content), [call](Status shown) {
    if (shown) {
      call.resolve(nullptr);
    } else {
      call.reject(shown.error());
    }
  });
}

}  // namespace

void add_notification_commands(CommandTable& table, NotificationService& service) {
  table.add(module_command_name("notification", "notify"),
            [&service](const CommandCall& call) { notify(call, service); });
  table.add(module_command_name("notification", "is_permission_granted"),
            [&service](const CommandCall& call) { call.resolve(service.available()); });
  table.add(module_command_name("notification", "request_permission"),
            [&service](const CommandCall& call) {
              call.resolve(service.available() ? "granted" : "denied");
            });
}

// Quotes are left alone. For example, "a<b & c" becomes "a&lt;b &amp; c".
std::string escape_notification_markup(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

}  // namespace kivo
