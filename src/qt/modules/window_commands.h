#pragma once

// The Qt shell's side of the window module's page commands: what each does on a window. The
// arguments are read, and the commands registered, by the toolkit-free half
// (app/modules/window_module.h).

#include <map>
#include <string>

#include "app/modules/window_module.h"

namespace kivo {

class QtShell;

// Each command the shell implements, by its name within the module. A command on a window the
// shell does not have is rejected with "window `<label>` not found".
std::map<std::string, WindowCommand> qt_window_commands(QtShell& shell);

}  // namespace kivo
