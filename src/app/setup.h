#pragma once

#include <string>
#include <string_view>

#include "base/threads.h"
#include "shell/shell.h"

namespace kivo {

// What setup needs from the operating system, passed in so tests can run setup without starting
// real threads or waiting.
struct SetupEnv {
  SpawnDetachedFn spawn_thread = spawn_detached_thread;
  SleepFn sleep = sleep_for_real;
};

// The operating system's name as the pages know it.
std::string_view platform_name();

// Run at document start in the main window: marks the desktop client, its platform and version.
std::string main_initialization_script(std::string_view platform, std::string_view version);
extern const std::string_view OVERLAY_INITIALIZATION_SCRIPT;

// The main window's address: the app URL, with the first accepted launch link as ?open=.
std::string main_start_url(const AppHandle& app);

WindowSpec main_window_spec(const AppHandle& app, std::string start_url);
WindowSpec overlay_window_spec();

// The setup hook: builds the windows, starts the background threads and the tray. Fails only when
// the main window, the overlay or the tray cannot be built.
Status setup_app(const AppHandle& app, const SetupEnv& env = {});

}  // namespace kivo
