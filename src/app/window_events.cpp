/*
 * Routes window, tray-menu and tray-icon events to the visibility helpers, to the overlay sync or
 * to the app's exit.
 */
#include "app/window_events.h"

#include "app/visibility.h"
#include "config/window_labels.h"
#include "overlay/sync_overlay.h"

namespace kivo {

void handle_window_event(const Window& window, WindowEvent& event) {
  switch (event.kind()) {
    case WindowEvent::Kind::close_requested:
      (void)window.hide();
      if (window.label() == MAIN_WINDOW_LABEL) set_main_visibility(window.app(), false);
      // Cancels the close, so the hidden window stays for the next show.
      event.prevent_close();
      break;
    case WindowEvent::Kind::focus_changed:
      sync_overlay(window.app());
      break;
    default:
      break;
  }
}

void handle_tray_menu_event(const AppHandle& app, const MenuEvent& event) {
  // Any other menu id is ignored.
  if (event.id == "open") {
    show_main_window(app);
  } else if (event.id == "quit") {
    app.shell().exit_app(0);
  }
}

void handle_tray_icon_event(const Tray& tray, const TrayIconEvent& event) {
  // Only the release of a left click counts; presses and other buttons do nothing, so one click
  // shows the window once.
  if (event.kind == TrayIconEvent::Kind::click && event.button == TrayIconEvent::Button::left &&
      event.state == TrayIconEvent::ButtonState::up) {
    show_main_window(tray.app());
  }
}

}  // namespace kivo
