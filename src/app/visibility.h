#pragma once

#include <string>
#include <vector>

#include "shell/shell.h"

namespace kivo {

// Tells the main page whether its window became visible or hidden, then re-syncs the overlay.
void set_main_visibility(const AppHandle& app, bool visible);

// Announces visibility, then shows, restores and focuses the main window.
void show_main_window(const AppHandle& app);

// A second launch only brings the main window forward; its arguments are not looked at.
void on_second_instance(const AppHandle& app, std::vector<std::string> args, std::string cwd);

}  // namespace kivo
