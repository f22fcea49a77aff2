#pragma once

// The window-state module: restores each window's saved state when the shell builds it, and
// saves the states of the windows not on the deny list when they move, resize or change
// visibility (a burst of changes makes one save) and at exit.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/modules/window_state_file.h"
#include "qt/modules/module.h"

namespace kivo {

class WebWindow;

class WindowStateModule : public QObject, public ShellModule {
 public:
  explicit WindowStateModule(plugin::WindowState config);

  Status initialize(QtShell& shell) override;
  void window_built(const Window& window) override;
  void window_event(const Window& window, const WindowEvent& event) override;
  void shutdown() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void restore(WebWindow& window);
  void capture(const std::string& label, const WebWindow& window);
  void save();

  plugin::WindowState config_;
  QtShell* shell_ = nullptr;
  std::optional<std::filesystem::path> file_;  // none: the states live only in memory
  WindowStates states_;
  std::map<std::string, QPointer<WebWindow>, std::less<>> windows_;
  QTimer save_timer_;
  bool stopped_ = false;
};

}  // namespace kivo
