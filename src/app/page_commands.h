#pragma once

// Every command a page can call, registered in one place: the application's own (app/commands.h)
// and every built-in module's (app/modules/), each module's through its own add_*_commands. A
// shell builds its bridge's one table here from the parts of the modules that live in the shell.
//
// A new command of a module is added to that module's add_*_commands and granted in
// configuration/grants.json; a command that needs the toolkit gets its work from the shell
// through the services below (the window commands: qt/modules/window_commands.cpp).

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "app/modules/event_module.h"
#include "app/modules/notification_module.h"
#include "app/modules/window_module.h"
#include "shell/command_table.h"

namespace kivo {

// What the shell lends the modules' commands. Each module's commands are registered when its
// part is there: the app module's always (they need nothing), the event module's with its
// listeners, the window module's with the shell's work for each command, the opener's and the
// notification module's when the application registered those modules.
struct ModuleCommandServices {
  // Its commands share its listeners and stay usable after it is gone.
  EventModule* events = nullptr;
  // By name within the module.
  std::map<std::string, WindowCommand> window_commands;
  bool opener = false;
  // Must outlive the table.
  NotificationService* notifications = nullptr;
};

// The bridge's table: the application's own commands and every module's above.
CommandTable page_commands(CommandTable application_commands,
                           const ModuleCommandServices& services);

}  // namespace kivo
