#include "app/commands.h"

#include <array>
#include <nlohmann/json.hpp>
#include <utility>

#include "app/popups.h"
#include "app/visibility.h"

namespace kivo {
namespace {

using nlohmann::json;

// What the JSON value is, for a type mismatch: kind and value, as in `string "yes"`.
std::string describe_value(const json& value) {
  auto text = [&] { return value.dump(-1, ' ', false, json::error_handler_t::replace); };
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean `" + text() + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + text() + "`";
    case json::value_t::number_float:
      return "floating point `" + text() + "`";
    case json::value_t::string:
      return "string " + text();
    case json::value_t::array:
      return "array";
    case json::value_t::object:
      return "object";
    default:
      return "value";
  }
}

std::string args_error(const CommandCall& call, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + call.command() +
         "`: " + std::string(reason);
}

// The argument's JSON value, or the error for a missing key.
std::expected<const json*, std::string> argument(const CommandCall& call, std::string_view key) {
  const json& args = call.args();
  if (args.is_object()) {
    if (auto it = args.find(key); it != args.end()) return &*it;
  }
  return std::unexpected(args_error(
      call, key, "command " + call.command() + " missing required key " + std::string(key)));
}

std::string type_error(const CommandCall& call, std::string_view key, const json& value,
                       std::string_view expected) {
  return args_error(
      call, key, "invalid type: " + describe_value(value) + ", expected " + std::string(expected));
}

void notify_toast(const CommandCall& call) {
  for (std::string_view key : {"title", "body", "target"}) {
    if (auto text = command_string_arg(call, key); !text) return call.reject(text.error());
  }
  call.reject("unsupported");
}

void get_autostart(const CommandCall& call) {
  call.resolve(false);
}

void set_autostart_setting(const CommandCall& call) {
  if (auto enabled = command_bool_arg(call, "enabled"); !enabled) {
    return call.reject(enabled.error());
  }
  call.resolve(false);
}

void overlay_set_interactive(const CommandCall& call) {
  auto interactive = command_bool_arg(call, "interactive");
  if (!interactive) return call.reject(interactive.error());
  if (std::optional<Window> overlay = call.app().get_window_by_label("overlay")) {
    (void)overlay->set_ignore_cursor_events(!*interactive);
  }
  call.resolve(nullptr);
}

void spawn_call_popup_show(const CommandCall& call) {
  call.app().shell().spawn_async_task([call] { call_popup_show(call); });
}

void spawn_toast_popup_show(const CommandCall& call) {
  call.app().shell().spawn_async_task([call] { toast_popup_show(call); });
}

void destroy_window(const CommandCall& call, std::string_view label) {
  if (std::optional<Window> window = call.app().get_window_by_label(label)) {
    (void)window->destroy();
  }
  call.resolve(nullptr);
}

void call_popup_close(const CommandCall& call) {
  destroy_window(call, "callpop");
}
void toast_popup_close(const CommandCall& call) {
  destroy_window(call, "msgpop");
}

void show_main_window_command(const CommandCall& call) {
  show_main_window(call.app());
  call.resolve(nullptr);
}

using Command = void (*)(const CommandCall&);
constexpr std::array<std::pair<std::string_view, Command>, 9> COMMANDS{{
    {"notify_toast", notify_toast},
    {"get_autostart", get_autostart},
    {"set_autostart_setting", set_autostart_setting},
    {"overlay_set_interactive", overlay_set_interactive},
    {"call_popup_show", spawn_call_popup_show},
    {"toast_popup_show", spawn_toast_popup_show},
    {"call_popup_close", call_popup_close},
    {"toast_popup_close", toast_popup_close},
    {"show_main_window", show_main_window_command},
}};

}  // namespace

std::expected<std::string, std::string> command_string_arg(const CommandCall& call,
                                                           std::string_view key) {
  auto value = argument(call, key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_string()) return std::unexpected(type_error(call, key, **value, "a string"));
  return (*value)->get<std::string>();
}

std::expected<bool, std::string> command_bool_arg(const CommandCall& call, std::string_view key) {
  auto value = argument(call, key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_boolean()) return std::unexpected(type_error(call, key, **value, "a boolean"));
  return (*value)->get<bool>();
}

bool dispatch_command(const CommandCall& call) {
  for (const auto& [name, command] : COMMANDS) {
    if (call.command() == name) {
      command(call);
      return true;
    }
  }
  return false;
}

}  // namespace kivo
