#pragma once

// Configures the Qt shell, builds the application and runs its event loop on the main thread.

#include <memory>
#include <string>
#include <vector>

#include "shell/shell_builder.h"

class QApplication;

namespace kivo {

class QtShell;

class QtShellBuilder : public ShellBuilder {
 public:
  // The process's arguments, as main received them; they must outlive the builder.
  QtShellBuilder(int argc, char** argv);
  ~QtShellBuilder() override;

  void set_invoke_handler(CommandTable commands) override;
  void add_plugin(Plugin plugin) override;
  void set_setup_hook(SetupHook hook) override;
  void set_window_event_hook(WindowEventHook hook) override;

  std::expected<AppHandle, std::string> build(AppContext context) override;
  int run(const AppHandle& app) override;

 private:
  std::vector<std::string> arguments_;  // as the process got them, argv[0] first
  // What the application object is given: the process's arguments and the engine's switches.
  std::vector<std::string> qt_arguments_;
  std::vector<char*> qt_argv_;
  int qt_argc_ = 0;

  CommandTable commands_;
  SetupHook setup_hook_;
  WindowEventHook window_event_hook_;
  std::vector<Plugin> plugins_;

  std::unique_ptr<QApplication> application_;
  std::shared_ptr<QtShell> shell_;
  std::string executable_;
};

}  // namespace kivo
