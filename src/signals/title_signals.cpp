#include "signals/title_signals.h"

#include <optional>
#include <utility>

#include "config/app_context.h"
#include "config/window_labels.h"
#include "overlay/sync_overlay.h"
#include "signals/call_icon.h"
#include "signals/unread_badge.h"

namespace kivo {

std::atomic<bool> IN_CALL{false};
Guarded<TitleSignal> TRAY_SIGNAL_STATE;

namespace {

constexpr std::string_view TRAY_ID = "kivo";

// Records `signal` as applied; false when it is the one already applied. The lock covers only
// this compare-and-store, never the drawing or the shell calls.
bool store_if_changed(const TitleSignal& signal) {
  return TRAY_SIGNAL_STATE.with([&](TitleSignal& applied) {
    if (applied == signal) return false;
    applied = signal;
    return true;
  });
}

void apply_icons(const AppHandle& app, const TitleSignal& signal) {
  std::optional<RgbaImage> call_icon;
  const RgbaImage* icon = nullptr;
  if (signal.in_call) {
    call_icon = draw_call_icon(signal.dot_filled);
    icon = &*call_icon;
  } else {
    icon = app.context().default_window_icon;
    if (icon == nullptr) return;
  }

  // The main window never carries the badge.
  if (std::optional<Window> main = app.get_window_by_label(MAIN_WINDOW_LABEL)) {
    (void)main->set_icon(*icon);
  }

  std::optional<Tray> tray = app.get_tray_by_id(TRAY_ID);
  if (!tray) return;
  if (signal.has_unread) {
    (void)tray->set_icon(draw_unread_badge(*icon));
  } else if (call_icon) {
    (void)tray->set_icon(std::move(*call_icon));
  } else {
    (void)tray->set_icon(*icon);
  }
}

}  // namespace

void handle_title_signals(const AppHandle& app, const std::string& title) {
  const std::optional<TitleSignal> signal = parse_title_signal(title);
  if (!signal) return;
  IN_CALL.store(signal->in_call, std::memory_order_relaxed);
  sync_overlay(app);
  if (!store_if_changed(*signal)) return;
  apply_icons(app, *signal);
}

}  // namespace kivo
