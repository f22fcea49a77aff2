#pragma once

// The application's own page commands: notify_toast, get_autostart, set_autostart_setting,
// overlay_set_interactive, call_popup_show, toast_popup_show, call_popup_close, toast_popup_close
// and show_main_window. The bridge hands them only calls from local pages.

#include "shell/command_table.h"

namespace kivo {

// The commands above, by name, for the bridge's command table. The popup commands are answered
// later, by their task on the asynchronous runtime.
CommandTable application_commands();

}  // namespace kivo
