#pragma once

// The tray icon: a system tray icon with its menu, whose clicks become the tray icon events of
// the seam.

#include <QObject>
#include <QSystemTrayIcon>

#include "shell/shell.h"

class QMenu;

namespace kivo {

class QtTray : public QObject {
  Q_OBJECT

 public:
  QtTray(AppHandle app, TraySpec spec);
  ~QtTray() override;

  void set_icon(const std::optional<RgbaImage>& icon);

 private:
  void activated(QSystemTrayIcon::ActivationReason reason);
  void deliver(TrayIconEvent event);

  AppHandle app_;
  TraySpec spec_;
  QMenu* menu_;
  QSystemTrayIcon* icon_;
};

}  // namespace kivo
