/*
 * Builds the table of commands the application's own pages may call, each handler reading its
 * arguments from the CommandCall and answering it with resolve or reject. Most handlers answer at
 * once. The two popup-show commands copy the call into a task on the shell's asynchronous runtime,
 * and the popup code answers it there. The autostart commands always resolve false, and
 * notify_toast only validates its arguments before rejecting the call as unsupported.
 */
#include "app/commands.h"

#include <nlohmann/json.hpp>

#include "app/popups.h"
#include "app/visibility.h"
#include "config/window_labels.h"
#include "shell/command_args.h"

namespace kivo {
namespace {

// The arguments are checked in the order title, body, target, and the first one that is missing or
// not a string rejects the call with its own error. When all three pass, the call is still
// rejected with "unsupported".
void notify_toast(const CommandCall& call) {
  for (std::string_view key : {"title", "body", "target"}) {
    if (auto text = command_string_arg(call, key); !text) return call.reject(text.error());
  }
  call.reject("unsupported");
}

// Autostart is always reported as off.
void get_autostart(const CommandCall& call) {
  call.resolve(false);
}

void set_autostart_setting(const CommandCall& call) {
  // The flag is only validated and its value is not used; a valid call resolves false, the same
  // answer get_autostart gives.
  if (auto enabled = command_bool_arg(call, "enabled"); !enabled) {
    return call.reject(enabled.error());
  }
  call.resolve(false);
}

void overlay_set_interactive(const CommandCall& call) {
  auto interactive = command_bool_arg(call, "interactive");
  if (!interactive) return call.reject(interactive.error());
  // An interactive overlay stops ignoring cursor events, so true becomes
  // set_ignore_cursor_events(false). With no overlay window, nothing changes, and the call still
  // resolves null.
  if (std::optional<Window> overlay = call.app().get_window_by_label(OVERLAY_WINDOW_LABEL)) {
    (void)overlay->set_ignore_cursor_events(!*interactive);
  }
  call.resolve(nullptr);
}

void spawn_call_popup_show(const CommandCall& call) {
  // The call is captured by value so that it outlives this handler. This handler never answers the
  // call; call_popup_show answers it when the task runs.
  call.app().shell().spawn_async_task([call] { call_popup_show(call); });
}

void spawn_toast_popup_show(const CommandCall& call) {
  call.app().shell().spawn_async_task([call] { toast_popup_show(call); });
}

// Resolves null whether or not a window with that label exists, and whatever destroy reports.
void destroy_window(const CommandCall& call, std::string_view label) {
  if (std::optional<Window> window = call.app().get_window_by_label(label)) {
    (void)window->destroy();
  }
  call.resolve(nullptr);
}

void call_popup_close(const CommandCall& call) {
  destroy_window(call, CALL_POPUP_LABEL);
}
void toast_popup_close(const CommandCall& call) {
  destroy_window(call, TOAST_POPUP_LABEL);
}

void show_main_window_command(const CommandCall& call) {
  show_main_window(call.app());
  call.resolve(nullptr);
}

}  // namespace

// Each name is the text a page sends to invoke the command, paired with the handler that answers
// it.
CommandTable application_commands() {
  CommandTable commands;
  commands.add("notify_toast", notify_toast);
  commands.add("get_autostart", get_autostart);
  commands.add("set_autostart_setting", set_autostart_setting);
  commands.add("overlay_set_interactive", overlay_set_interactive);
  commands.add("call_popup_show", spawn_call_popup_show);
  commands.add("toast_popup_show", spawn_toast_popup_show);
  commands.add("call_popup_close", call_popup_close);
  commands.add("toast_popup_close", toast_popup_close);
  commands.add("show_main_window", show_main_window_command);
  return commands;
}

}  // namespace kivo
