#include "qt/qt_shell_builder.h"

#include <QApplication>
#include <QEvent>
#include <QProcess>

#include "config/build_config.h"
#include "qt/modules/module.h"
#include "qt/qt_shell.h"

namespace kivo {
namespace {

// Windows hidden in the tray keep their pages running at full speed: the engine neither slows
// timers nor lowers the priority of pages in hidden or covered windows. These are switches of
// the whole engine, so they hold for every window.
constexpr const char* ENGINE_SWITCHES[] = {
    "--disable-background-timer-throttling",
    "--disable-renderer-backgrounding",
    "--disable-backgrounding-occluded-windows",
};

// A quit from the system (the application menu's Quit, the session ending) ends the loop at
// once. Left to Qt, it would first ask every window to close, and the window-event hook turns
// each such request into hiding the window, so the application would never quit.
class KivoApplication : public QApplication {
 public:
  using QApplication::QApplication;

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::Quit) {
      QCoreApplication::exit(0);
      return true;
    }
    return QApplication::event(event);
  }
};

}  // namespace

QtShellBuilder::QtShellBuilder(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) arguments_.emplace_back(argv[i]);
  if (arguments_.empty()) arguments_.emplace_back("kivo");
  qt_arguments_ = arguments_;
  for (const char* engine_switch : ENGINE_SWITCHES) qt_arguments_.emplace_back(engine_switch);
  for (std::string& argument : qt_arguments_) qt_argv_.push_back(argument.data());
  qt_argc_ = static_cast<int>(qt_argv_.size());
  qt_argv_.push_back(nullptr);
}

QtShellBuilder::~QtShellBuilder() {
  shell_.reset();
  application_.reset();
}

void QtShellBuilder::set_invoke_handler(CommandTable commands) {
  commands_ = std::move(commands);
}

void QtShellBuilder::add_plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
}

void QtShellBuilder::set_setup_hook(SetupHook hook) {
  setup_hook_ = std::move(hook);
}

void QtShellBuilder::set_window_event_hook(WindowEventHook hook) {
  window_event_hook_ = std::move(hook);
}

std::expected<AppHandle, std::string> QtShellBuilder::build(AppContext context) {
  if (shell_) return std::unexpected("the application is already built");
  // The web engine shares its GL contexts with the widgets; this must precede the application.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  const std::string name = context.settings.product_name.value_or(std::string(build::PRODUCT_NAME));
  QCoreApplication::setApplicationName(QString::fromStdString(name));
  QCoreApplication::setApplicationVersion(
      QString::fromStdString(context.settings.version.value_or("")));
  application_ = std::make_unique<KivoApplication>(qt_argc_, qt_argv_.data());
  // A second launch hands over to the first instance and ends here, before the web engine starts.
  hand_over_if_running(context, plugins_);
  QGuiApplication::setDesktopFileName(QString::fromStdString(context.settings.identifier));
  // A tray application: closing (hiding) the last window does not end it.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  // Where a restart starts the program again: resolved now, before an update can replace it.
  executable_ = QCoreApplication::applicationFilePath().toStdString();

  shell_ = std::make_shared<QtShell>(std::move(context),
                                     ShellHooks{commands_, setup_hook_, window_event_hook_});
  if (Status started = shell_->start_modules(plugins_); !started) {
    return std::unexpected(started.error());
  }
  return shell_->handle();
}

int QtShellBuilder::run(const AppHandle& /*app*/) {
  if (!shell_) return 1;
  const int code = shell_->run_event_loop();
  shell_->shut_down();
  if (shell_->restart_requested()) {
    QStringList arguments;
    for (size_t i = 1; i < arguments_.size(); ++i) {
      arguments.push_back(QString::fromStdString(arguments_[i]));
    }
    QProcess::startDetached(QString::fromStdString(executable_), arguments);
  }
  return code;
}

}  // namespace kivo
