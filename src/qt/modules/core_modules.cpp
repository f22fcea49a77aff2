// The modules every application has without registering them: app, event and window, and the
// answer for module commands that the grants allow but nothing here implements.

#include <QObject>

#include "app/modules/app_module.h"
#include "app/modules/event_module.h"
#include "app/modules/module_command.h"
#include "qt/modules/module.h"
#include "qt/modules/window_commands.h"
#include "qt/qt_shell.h"

namespace kivo {
namespace {

class CoreModules : public ShellModule {
 public:
  Status initialize(QtShell& shell) override {
    shell_ = &shell;
    events_ = std::make_unique<EventModule>(
        [&shell](const std::string& event, const std::string& payload) {
          shell.emit_event(event, payload);
        });
    return {};
  }

  bool handle_command(const CommandCall& call) override {
    if (handle_app_command(call) || events_->handle_command(call) ||
        handle_window_command(*shell_, call)) {
      return true;
    }
    // Asked last: a module command that reached here is granted but has no implementation.
    if (!split_module_command(call.command())) return false;
    call.reject(unimplemented_command_text(call.command()));
    return true;
  }

  void window_event(const Window& window, const WindowEvent& event) override {
    if (event.kind() == WindowEvent::Kind::destroyed) events_->forget_window(window.label());
  }

  void document_started(const Window& window, DocumentId document) override {
    events_->document_started(window.label(), document);
  }

 private:
  QtShell* shell_ = nullptr;
  std::unique_ptr<EventModule> events_;
};

}  // namespace

std::vector<std::unique_ptr<ShellModule>> make_core_modules() {
  std::vector<std::unique_ptr<ShellModule>> modules;
  modules.push_back(std::make_unique<CoreModules>());
  return modules;
}

}  // namespace kivo
