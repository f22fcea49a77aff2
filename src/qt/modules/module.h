#pragma once

// A built-in module of the Qt shell. The application registers its modules by kind (see
// plugin::* in shell/shell_builder.h); the shell builds the ones it has, in registration order,
// and leaves out the rest.

#include <memory>
#include <vector>

#include "app/page_commands.h"
#include "shell/command_call.h"
#include "shell/shell.h"
#include "shell/shell_builder.h"

namespace kivo {

class QtShell;

class ShellModule {
 public:
  virtual ~ShellModule() = default;

  // Once, on the GUI thread, when the application is built and before the setup hook runs. An
  // error ends the start-up.
  virtual Status initialize(QtShell& shell) = 0;

  // Once, after every module is initialised: a module with page commands lends them its part
  // here, and the shell then registers every module's commands in one table (app/page_commands.h).
  virtual void lend_to_commands(QtShell& /*shell*/, ModuleCommandServices& /*services*/) {}

  // Every window, right after the shell built it, and every event of every window, on the GUI
  // thread.
  virtual void window_built(const Window& /*window*/) {}
  virtual void window_event(const Window& /*window*/, const WindowEvent& /*event*/) {}
  // A window's page shows a new document (the GUI thread): the earlier ones are gone.
  virtual void document_started(const Window& /*window*/, DocumentId /*document*/) {}

  // Once, on the GUI thread, when the event loop has ended and before the windows are removed.
  virtual void shutdown() {}
};

// The module for one registration; null for a kind that needs no module of its own here (the
// updater is built on request, see build_updater).
std::unique_ptr<ShellModule> make_module(const Plugin& plugin);

// Called by the builder once the application object exists and before anything else is built:
// when the application registered the single-instance module and a first instance answers, this
// process hands its launch over and ends with exit code 0.
void hand_over_if_running(const AppContext& context, const std::vector<Plugin>& plugins);

// The modules every application has without registering them: app, event and window.
std::vector<std::unique_ptr<ShellModule>> make_core_modules();

}  // namespace kivo
