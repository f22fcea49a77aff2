#pragma once

#include <string_view>

namespace kivo {

// The label of the main window, which shows the service's web app: the window the rest of the
// program looks up to show, to tell things to its page, and to watch.
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

}  // namespace kivo
