#pragma once

// The call popup ("callpop") and the message toast ("msgpop"): small frameless, transparent,
// always-on-top windows near the bottom-right corner of the primary monitor that show the
// service's /overlay/call and /overlay/toast pages with the command's arguments as the query.
// Showing one replaces the window of its kind.

#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace kivo {

struct CallPopupArgs {
  std::string name;
  std::string avatar;
  std::string channel;
};

struct ToastPopupArgs {
  std::string title;
  std::string body;
  std::string avatar;
  std::string target;
};

// Injected at document start into both popups: marks the page as running in the desktop shell and
// lets only what the page draws show.
extern const std::string_view POPUP_INITIALIZATION_SCRIPT;

// How far above the monitor's bottom edge each popup's top-left corner lies, in logical pixels.
inline constexpr double CALL_POPUP_OFFSET = 190;
inline constexpr double TOAST_POPUP_OFFSET = 170;
inline constexpr double TOAST_RAISE_OVER_CALL_POPUP = 124;

// The popup's top-left corner in logical pixels: 376 left of the monitor's right edge and
// `offset` above its bottom edge (the whole monitor, not its work area); (24, 24) without a
// monitor.
LogicalPosition popup_corner_position(const std::optional<Monitor>& monitor, double offset);

// The popup pages' addresses: the service origin, the page's path and the arguments as a
// form-encoded query, in the order of the records' fields.
std::string call_popup_url(const CallPopupArgs& args);
std::string toast_popup_url(const ToastPopupArgs& args);

WindowSpec call_popup_window_spec(std::string url, LogicalPosition position);
WindowSpec toast_popup_window_spec(std::string url, LogicalPosition position);

// The tasks of call_popup_show and toast_popup_show, run on the asynchronous runtime: read the
// arguments, replace the popup and answer the call once (null, or the error's text).
void call_popup_show(const CommandCall& call);
void toast_popup_show(const CommandCall& call);

}  // namespace kivo
