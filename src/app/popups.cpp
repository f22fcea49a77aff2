/*
 * Opens the call popup and the message toast on command. Each show handler reads its string
 * arguments from the call and destroys any window already holding its label. It then builds the
 * page address from the service origin, the page path and the arguments, and places the window
 * against the primary monitor's bottom-right corner. Last it builds the window, first waiting for
 * a destroyed predecessor to vanish. The handlers share only the shell's window registry, keyed by
 * label, which is also how the toast learns a call popup is up.
 */
#include "app/popups.h"

#include <array>
#include <chrono>
#include <nlohmann/json.hpp>
#include <span>
#include <utility>

#include "base/fatal.h"
#include "config/build_config.h"
#include "config/window_labels.h"
#include "shell/command_args.h"

namespace kivo {

const std::string_view POPUP_INITIALIZATION_SCRIPT =
    "window.__KIVO_DESKTOP__ = true; document.documentElement.style.setProperty('background', "
    "'transparent', 'important');";

namespace {

// Measured from the monitor's right edge to the popup's left side; with the 360-wide popups this
// leaves a 16-pixel gap on the right.
constexpr double RIGHT_EDGE_DISTANCE = 376;
constexpr LogicalPosition NO_MONITOR_CORNER{24, 24};
// A destroyed popup is normally gone by the time its replacement is built; this bounds the wait
// for a shell that removes windows later. Past it the build reports the label as taken.
constexpr std::chrono::milliseconds REMOVAL_WAIT{2000};

using QueryPair = std::pair<std::string_view, std::string_view>;

// Parses the origin joined to the path, adds the pairs to its query and returns the serialized
// address; a parse failure ends the process, since both parts are fixed in the build.
std::string popup_url(std::string_view path, std::span<const QueryPair> pairs) {
  std::string text = std::string(build::SERVICE_ORIGIN) + std::string(path);
  std::optional<Url> url = parse_url(text);
  if (!url) fatal("popup url: cannot parse " + text);
  append_query_pairs(*url, pairs);
  return url->href();
}

WindowSpec popup_window_spec(std::string_view label, std::string url, std::string title,
                             LogicalSize size, LogicalPosition position) {
  WindowSpec spec;
  spec.label = std::string(label);
  spec.url = std::move(url);
  spec.title = std::move(title);
  spec.inner_size = size;
  spec.position = position;
  spec.resizable = false;
  spec.visible = true;
  spec.transparent = true;
  spec.decorations = false;
  spec.always_on_top = true;
  spec.focused = false;  // a popup must not take focus from what the user is doing
  spec.shadow = false;
  spec.initialization_script = std::string(POPUP_INITIALIZATION_SCRIPT);
  return spec;
}

// Destroys the popup of this label when there is one; true when there was.
bool destroy_existing(const AppHandle& app, std::string_view label) {
  std::optional<Window> old = app.get_window_by_label(label);
  // The destroy result is ignored: the caller only needs to know that it must wait before reusing
  // the label.
  if (!old) return false;
  (void)old->destroy();
  return true;
}

// Builds the popup, first waiting for a destroyed predecessor to leave the label, and answers.
void build_and_reply(const CommandCall& call, WindowSpec spec, bool replaced) {
  const AppHandle& app = call.app();
  // Only a replaced popup waits; the wait's own result is dropped because a label still taken
  // shows up as the build's error below.
  if (replaced) (void)app.shell().wait_window_gone(spec.label, REMOVAL_WAIT);
  // Returning the reject keeps resolve from running, so the call is answered exactly once, with
  // the build error's text or with null.
  if (auto built = app.build_window(std::move(spec)); !built) return call.reject(built.error());
  call.resolve(nullptr);
}

}  // namespace

LogicalPosition popup_corner_position(const std::optional<Monitor>& monitor, double offset) {
  if (!monitor) return NO_MONITOR_CORNER;
  // Dividing the monitor's position and size by the scale factor gives logical pixels. Example:
  // origin (0, 0), 2560×1440, scale 2 gives right 1280 and bottom 720, so the call popup's corner
  // is (904, 530).
  double right =
      (static_cast<double>(monitor->position.x) + static_cast<double>(monitor->size.width)) /
      monitor->scale_factor;
  double bottom =
      (static_cast<double>(monitor->position.y) + static_cast<double>(monitor->size.height)) /
      monitor->scale_factor;
  return {right - RIGHT_EDGE_DISTANCE, bottom - offset};
}

std::string call_popup_url(const CallPopupArgs& args) {
  const std::array<QueryPair, 3> pairs{
      {{"name", args.name}, {"avatar", args.avatar}, {"channel", args.channel}}};
  return popup_url("/overlay/call", pairs);
}

std::string toast_popup_url(const ToastPopupArgs& args) {
  const std::array<QueryPair, 4> pairs{{{"title", args.title},
                                        {"body", args.body},
                                        {"avatar", args.avatar},
                                        {"target", args.target}}};
  return popup_url("/overlay/toast", pairs);
}

WindowSpec call_popup_window_spec(std::string url, LogicalPosition position) {
  return popup_window_spec(CALL_POPUP_LABEL, std::move(url),
                           std::string(build::PRODUCT_NAME) + " call", {360, 116}, position);
}

WindowSpec toast_popup_window_spec(std::string url, LogicalPosition position) {
  return popup_window_spec(TOAST_POPUP_LABEL, std::move(url),
                           std::string(build::PRODUCT_NAME) + " message", {360, 92}, position);
}

void call_popup_show(const CommandCall& call) {
  CallPopupArgs args;
  // The first missing or invalid argument rejects the call before anything is destroyed, so a bad
  // call leaves the current popup in place.
  for (auto [key, field] :
       {std::pair{"name", &args.name}, {"avatar", &args.avatar}, {"channel", &args.channel}}) {
    auto text = command_string_arg(call, key);
    if (!text) return call.reject(text.error());
    *field = *std::move(text);
  }
  const AppHandle& app = call.app();
  bool replaced = destroy_existing(app, CALL_POPUP_LABEL);
  std::string url = call_popup_url(args);
  LogicalPosition corner = popup_corner_position(app.shell().primary_monitor(), CALL_POPUP_OFFSET);
  build_and_reply(call, call_popup_window_spec(std::move(url), corner), replaced);
}

void toast_popup_show(const CommandCall& call) {
  ToastPopupArgs args;
  for (auto [key, field] : {std::pair{"title", &args.title},
                            {"body", &args.body},
                            {"avatar", &args.avatar},
                            {"target", &args.target}}) {
    auto text = command_string_arg(call, key);
    if (!text) return call.reject(text.error());
    *field = *std::move(text);
  }
  const AppHandle& app = call.app();
  bool replaced = destroy_existing(app, TOAST_POPUP_LABEL);
  std::string url = toast_popup_url(args);
  // A hidden call popup still exists and still counts.
  bool call_popup_open = app.get_window_by_label(CALL_POPUP_LABEL).has_value();
  // With the bottom edge of 720 from the example above, a lone toast sits at y 550. With a call
  // popup up the offset is 294, putting the toast at y 426, so its 92-pixel height ends at 518,
  // just above the call popup's top at 530.
  double offset = TOAST_POPUP_OFFSET + (call_popup_open ? TOAST_RAISE_OVER_CALL_POPUP : 0);
  LogicalPosition corner = popup_corner_position(app.shell().primary_monitor(), offset);
  build_and_reply(call, toast_popup_window_spec(std::move(url), corner), replaced);
}

}  // namespace kivo
