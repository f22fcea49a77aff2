#include "app/modules/notification_module.h"

#include <nlohmann/json.hpp>

#include "config/app_context.h"

namespace kivo {
namespace {

using nlohmann::json;

constexpr std::string_view PREFIX = "plugin:notification|";

std::string args_error(const CommandCall& call, std::string_view what) {
  return "invalid args `options` for command `" + call.command() + "`: " + std::string(what);
}

// A text option: absent and null are none; anything but a string is an error.
std::expected<std::optional<std::string>, std::string> text_option(const CommandCall& call,
                                                                   const json& options,
                                                                   const char* key) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    return std::unexpected(args_error(call, std::string(key) + " must be a string"));
  }
  return it->get<std::string>();
}

void notify(const CommandCall& call, NotificationService& service) {
  const json& args = call.args();
  auto options = args.is_object() ? args.find("options") : args.end();
  if (!args.is_object() || options == args.end()) {
    return call.reject(
        args_error(call, "command " + call.command() + " missing required key options"));
  }
  if (!options->is_object()) return call.reject(args_error(call, "options must be an object"));
  auto title = text_option(call, *options, "title");
  if (!title) return call.reject(title.error());
  auto body = text_option(call, *options, "body");
  if (!body) return call.reject(body.error());

  NotificationContent content;
  content.title = title->has_value()
                      ? **title
                      : call.app().context().settings.product_name.value_or(std::string());
  content.body = body->value_or(std::string());
  service.show(std::move(content), [call](Status shown) {
    if (shown) {
      call.resolve(nullptr);
    } else {
      call.reject(shown.error());
    }
  });
}

}  // namespace

bool handle_notification_command(const CommandCall& call, NotificationService& service) {
  std::string_view command = call.command();
  if (!command.starts_with(PREFIX)) return false;
  command.remove_prefix(PREFIX.size());
  if (command == "notify") {
    notify(call, service);
  } else if (command == "is_permission_granted") {
    call.resolve(service.available());
  } else if (command == "request_permission") {
    call.resolve(service.available() ? "granted" : "denied");
  } else {
    return false;
  }
  return true;
}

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
