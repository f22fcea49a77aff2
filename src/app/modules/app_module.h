#pragma once

// The app module's commands: what a page may ask about the application itself.

#include "shell/command_table.h"

namespace kivo {

// Registers the app module's commands ("plugin:app|<command>"):
//
//   name, version, identifier   the package name, the package version, the identifier
//   shell_version               the version of this application shell (built with the app)
//   bundle_type                 "app" for the macOS bundle; null where the program is not
//                               installed as a bundle
//   supports_multiple_windows   true
//   register_listener,          accepted ({"event": text, "handler": number}) and answered
//   remove_listener             null: the desktop application emits no app events
//
// Other app commands (default_window_icon, set_app_theme, ...) are not implemented.
void add_app_commands(CommandTable& table);

}  // namespace kivo
