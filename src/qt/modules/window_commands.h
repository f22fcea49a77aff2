#pragma once

// The window module's page commands on the Qt shell: the seven a page may use on its own window
// (close, is_maximized, maximize, minimize, start_dragging, toggle_maximize, unmaximize) and the
// read-only queries. Every command takes an optional "label" naming the window; without it, the
// calling page's window.

#include "shell/command_call.h"

namespace kivo {

class QtShell;

// Answers a "plugin:window|..." command it implements and returns true; false otherwise.
bool handle_window_command(QtShell& shell, const CommandCall& call);

}  // namespace kivo
