/*
 * Turns a tray spec into a system tray icon with a context menu, and passes menu choices and icon
 * clicks to the spec's callbacks with the application handle. The menu is built once in the
 * constructor, and its items cannot change afterwards. The icon image is the only part that can be
 * replaced later, through set_icon.
 */
#include "qt/qt_tray.h"

#include <QCursor>
#include <QMenu>

#include "qt/images.h"

namespace kivo {

QtTray::QtTray(AppHandle app, TraySpec spec)
    : app_(std::move(app)),
      spec_(std::move(spec)),
      menu_(new QMenu),
      icon_(new QSystemTrayIcon(this)) {
  // Each entry's id is copied into its action's lambda, so a menu event names that entry even if
  // the spec's vector is later moved.
  for (const MenuItemSpec& item : spec_.menu) {
    QAction* action = menu_->addAction(QString::fromStdString(item.text));
    action->setEnabled(item.enabled);
    connect(action, &QAction::triggered, this, [this, id = item.id] {
      if (spec_.on_menu_event) spec_.on_menu_event(app_, MenuEvent{id});
    });
  }
  icon_->setContextMenu(menu_);
  icon_->setToolTip(QString::fromStdString(spec_.tooltip));
  set_icon(spec_.icon);
  connect(icon_, &QSystemTrayIcon::activated, this, &QtTray::activated);
  icon_->show();
}

// The menu has no parent, so it is deleted here. The icon is hidden first, so it leaves the tray
// before its object goes.
QtTray::~QtTray() {
  icon_->hide();
  delete icon_;
  delete menu_;
}

void QtTray::set_icon(const std::optional<RgbaImage>& icon) {
  icon_->setIcon(icon ? to_qicon(*icon) : QIcon());
}

void QtTray::deliver(TrayIconEvent event) {
  if (spec_.on_icon_event) spec_.on_icon_event(Tray(app_, spec_.id), event);
}

// The system reports whole clicks; a click is delivered as its press and then its release.
void QtTray::activated(QSystemTrayIcon::ActivationReason reason) {
  using Kind = TrayIconEvent::Kind;
  using Button = TrayIconEvent::Button;
  using State = TrayIconEvent::ButtonState;
  auto click = [this](Button button) {
    deliver({Kind::click, button, State::down});
    deliver({Kind::click, button, State::up});
  };
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      click(Button::left);
#if !defined(__APPLE__)
      // The system opens the menu on the other button itself; on the primary one the shell does.
      if (spec_.show_menu_on_left_click && !spec_.menu.empty()) menu_->popup(QCursor::pos());
#endif
      break;
    case QSystemTrayIcon::Context:
      click(Button::right);
      break;
    case QSystemTrayIcon::MiddleClick:
      click(Button::middle);
      break;
    // A double click is delivered as a single up event with no press before it, unlike the single
    // clicks above.
    case QSystemTrayIcon::DoubleClick:
      deliver({Kind::double_click, Button::left, State::up});
      break;
    case QSystemTrayIcon::Unknown:
      break;
  }
}

}  // namespace kivo
