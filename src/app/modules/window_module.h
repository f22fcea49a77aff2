#pragma once

// The window module's page commands ("plugin:window|<command>"): the seven a page may use on its
// own window (close, is_maximized, maximize, minimize, start_dragging, toggle_maximize,
// unmaximize) and the read-only queries. The arguments are read here; the shell does the work on
// its windows.
//
// Every command takes an optional "label" naming the window; without it (or with null), the
// calling page's window. monitor_from_point also takes the point, "x" and "y", in physical pixels.

#include <expected>
#include <map>
#include <optional>
#include <string>

#include "shell/command_table.h"

namespace kivo {

struct WindowCommandArgs {
  std::string label;  // the window the command acts on
  struct Point {
    double x = 0;
    double y = 0;
  };
  std::optional<Point> point;  // both "x" and "y", when both are numbers
};

// The arguments of a window command, or the argument error for a "label" that is not a text.
std::expected<WindowCommandArgs, std::string> read_window_command_args(const CommandCall& call);

// What the shell does for one window command: the answer, or the rejection text.
using WindowCommand = std::function<CommandCall::Reply(const WindowCommandArgs&)>;

// Registers each command under "plugin:window|<name>": it reads the arguments, rejects the call
// with their error, and otherwise answers with what the shell's command gives.
void add_window_commands(CommandTable& table, const std::map<std::string, WindowCommand>& commands);

}  // namespace kivo
