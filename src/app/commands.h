#pragma once

// The application's own page commands: notify_toast, get_autostart, set_autostart_setting,
// overlay_set_interactive, call_popup_show, toast_popup_show, call_popup_close, toast_popup_close
// and show_main_window. The bridge hands them only calls from local pages.

#include <expected>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace kivo {

struct NotifyToastArgs {
  std::string title;
  std::string body;
  std::string target;
};

struct AutostartSettingArgs {
  bool enabled = false;
};

struct OverlayInteractiveArgs {
  bool interactive = false;
};

// Answers one call of a command above, by its exact name (byte for byte, case-sensitive), and
// returns true; returns false without answering for any other name. The popup commands are
// answered later, by their task on the asynchronous runtime.
bool dispatch_command(const CommandCall& call);

// A required argument of the call, or the bridge's argument error as a text:
// "invalid args `<key>` for command `<command>`: <reason>", where the reason is
// "command <command> missing required key <key>" or a type mismatch such as
// invalid type: string "yes", expected a boolean. A text must be a JSON string and a boolean a
// JSON true or false; nothing is converted.
std::expected<std::string, std::string> command_string_arg(const CommandCall& call,
                                                           std::string_view key);
std::expected<bool, std::string> command_bool_arg(const CommandCall& call, std::string_view key);

}  // namespace kivo
