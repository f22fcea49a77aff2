#pragma once

#include <string_view>

namespace kivo {

// The labels of the program's windows: a window is built, looked up and named in the grants and
// the window-state module's deny list by its label.

// The main window, which shows the service's web app: the window the rest of the program looks up
// to show, to tell things to its page, and to watch.
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";
// The splash shown while the main page loads.
inline constexpr std::string_view SPLASH_WINDOW_LABEL = "splash";
// The click-through overlay over a running game.
inline constexpr std::string_view OVERLAY_WINDOW_LABEL = "overlay";
// The call popup and the message toast.
inline constexpr std::string_view CALL_POPUP_LABEL = "callpop";
inline constexpr std::string_view TOAST_POPUP_LABEL = "msgpop";

}  // namespace kivo
