#pragma once

#include "shell/shell.h"

namespace kivo {

// Every close request hides its window instead (the app lives on in the tray); closing "main"
// tells its page. Every focus change re-syncs the overlay.
void handle_window_event(const Window& window, WindowEvent& event);

// "open" brings the main window forward; "quit" ends the application.
void handle_tray_menu_event(const AppHandle& app, const MenuEvent& event);

// Releasing the left button on the tray icon brings the main window forward.
void handle_tray_icon_event(const Tray& tray, const TrayIconEvent& event);

}  // namespace kivo
