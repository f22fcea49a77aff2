/*
 * Reads a window command's arguments from a page call and wraps each shell-side window command as
 * a table entry. Each entry reads the arguments, rejects on an argument error, and otherwise
 * resolves or rejects with the shell command's reply.
 */
#include "app/modules/window_module.h"

#include <nlohmann/json.hpp>

#include "config/module_command.h"
#include "shell/command_args.h"

namespace kivo {

std::expected<WindowCommandArgs, std::string> read_window_command_args(const CommandCall& call) {
  using nlohmann::json;
  // The calling page's own window is the default, kept when "label" is missing or null.
  WindowCommandArgs args{.label = call.window_label(), .point = std::nullopt};
  if (const json* label = find_command_arg(call, "label"); label && !label->is_null()) {
    if (!label->is_string()) {
      return std::unexpected(invalid_args_text(call, "label", "expected a string"));
    }
    args.label = label->get<std::string>();
  }
  const json* x = find_command_arg(call, "x");
  const json* y = find_command_arg(call, "y");
  // A missing, non-number or lone coordinate is left out rather than rejected; {"x": 5} gives no
  // point.
  if (x && y && x->is_number() && y->is_number()) {
    args.point = WindowCommandArgs::Point{x->get<double>(), y->get<double>()};
  }
  return args;
}

void add_window_commands(CommandTable& table,
                         const std::map<std::string, WindowCommand>& commands) {
  for (const auto& [name, command] : commands) {
    // The command is captured by value, so the entry does not depend on the map.
    table.add(module_command_name("window", name), [command](const CommandCall& call) {
      auto args = read_window_command_args(call);
      if (!args) return call.reject(args.error());
      CommandCall::Reply reply = command(*args);
      if (reply) {
        call.resolve(*std::move(reply));
      } else {
        call.reject(std::move(reply).error());
      }
    });
  }
}

}  // namespace kivo
