#pragma once

#include <expected>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "config/app_context.h"
#include "shell/command_table.h"
#include "shell/shell.h"

namespace kivo {

// The built-in modules, as the application registers them. Each is configured here or by the
// module settings of the AppContext.
namespace plugin {

// Hands a second launch over to the first instance, which gets the handle, the second launch's
// arguments and its working directory.
struct SingleInstance {
  std::function<void(const AppHandle&, std::vector<std::string> args, std::string cwd)>
      on_second_instance;
};

struct DeepLink {};  // schemes from the "deep-link" module settings

struct WindowStateFlags {
  bool size = true;
  bool position = true;
  bool maximized = true;
  bool visible = true;
  bool decorations = true;
  bool fullscreen = true;
  friend bool operator==(const WindowStateFlags&, const WindowStateFlags&) = default;
};

struct WindowState {
  std::string filename;
  WindowStateFlags flags;
  std::vector<std::string> denylist;  // labels whose state is never saved or restored
};

struct Opener {};
struct Updater {};  // endpoint and public key from the "updater" module settings
struct Notification {};

}  // namespace plugin

using Plugin = std::variant<plugin::SingleInstance, plugin::DeepLink, plugin::WindowState,
                            plugin::Opener, plugin::Updater, plugin::Notification>;

// Runs once on the main thread when the event loop has started, before any window exists.
using SetupHook = std::function<Status(const AppHandle&)>;
// Every event of every window, on the main thread.
using WindowEventHook = std::function<void(const Window&, WindowEvent&)>;

// Configures the application shell, builds the application and runs its event loop.
class ShellBuilder {
 public:
  virtual ~ShellBuilder() = default;

  // The application's own page commands (names without the module prefix). The bridge looks every
  // call a page may make up in one table, which holds these and the modules' commands
  // (app/page_commands.h); a name it does not find is answered "Command <name> not found".
  virtual void set_invoke_handler(CommandTable commands) = 0;
  // Modules are initialised in the order they were added, when the application is built.
  virtual void add_plugin(Plugin plugin) = 0;
  virtual void set_setup_hook(SetupHook hook) = 0;
  virtual void set_window_event_hook(WindowEventHook hook) = 0;

  virtual std::expected<AppHandle, std::string> build(AppContext context) = 0;
  // Runs the event loop on the calling (main) thread; returns the exit code when the app exits.
  virtual int run(const AppHandle& app) = 0;
};

// The shell's message when the setup hook fails; the process then aborts.
[[noreturn]] void fail_setup(std::string_view error);

}  // namespace kivo
