#pragma once

#include <optional>
#include <string>

#include "base/threads.h"
#include "shell/shell.h"

namespace kivo {

// The splash page: a dark rounded box with the service's logo pulsing above "Starting...". Only
// the logo comes from the network.
const std::string& splash_html();

// The page as a data URL: line breaks dropped and "#" escaped, so the colours survive.
std::string splash_data_url();

WindowSpec splash_window_spec();

// Waits 1.5 s, hides the splash through a close request and brings the main window forward. The
// main page is not told: the window-state module may already have shown it.
void run_splash_handoff(AppHandle app, std::optional<Window> splash, const SleepFn& sleep);

}  // namespace kivo
