// The modules every application has without registering them: app, event and window.

#include <QObject>

#include "app/modules/event_module.h"
#include "qt/modules/module.h"
#include "qt/modules/window_commands.h"
#include "qt/qt_shell.h"

namespace kivo {
namespace {

class CoreModules : public ShellModule {
 public:
  // The emitter lambda keeps a reference to the shell, so the shell must outlive this module and
  // its event module.
  Status initialize(QtShell& shell) override {
    events_ = std::make_unique<EventModule>(
        [&shell](const std::string& event, const std::string& payload) {
          shell.emit_event(event, payload);
        });
    return {};
  }

  void lend_to_commands(QtShell& shell, ModuleCommandServices& services) override {
    // events_ is null until initialize has run, so this relies on initialize coming first.
    services.events = events_.get();
    services.window_commands = qt_window_commands(shell);
  }

  void window_event(const Window& window, const WindowEvent& event) override {
    // Only a destroyed window matters here: its label is dropped from the event module, and every
    // other window event is ignored.
    if (event.kind() == WindowEvent::Kind::destroyed) events_->forget_window(window.label());
  }

  void document_started(const Window& window, DocumentId document) override {
    // The new document is passed on keyed by the window's label, the same key forget_window uses.
    events_->document_started(window.label(), document);
  }

 private:
  std::unique_ptr<EventModule> events_;
};

}  // namespace

// The vector holds one element, a single module that covers the core parts.
std::vector<std::unique_ptr<ShellModule>> make_core_modules() {
  std::vector<std::unique_ptr<ShellModule>> modules;
  modules.push_back(std::make_unique<CoreModules>());
  return modules;
}

}  // namespace kivo
