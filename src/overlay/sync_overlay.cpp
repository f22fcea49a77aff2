#include "overlay/sync_overlay.h"

#include <algorithm>

#include "config/window_labels.h"
#include "overlay/game_state.h"
#include "web/json_text.h"

namespace kivo {
namespace {

constexpr const char* FLUSH_OVERLAY_SCRIPT =
    "window.__kivoFlushOverlay && window.__kivoFlushOverlay()";

std::string pending_game_script(const std::string& quoted_name) {
  return "window.__kivoPendingGame = { name: " + quoted_name +
         ", at: Date.now() }; window.__kivoGameStarted && window.__kivoGameStarted(" + quoted_name +
         ");";
}

// A zero or negative extent still gives a 1-pixel window.
uint32_t extent(int32_t from, int32_t to) {
  int64_t difference = int64_t{to} - int64_t{from};
  return static_cast<uint32_t>(std::max<int64_t>(difference, 1));
}

void lay_over_game_window(const AppHandle& app) {
  std::optional<GameWindowRect> rect = GAME_WINDOW_RECT.load();
  if (!rect) return;
  std::optional<Window> overlay = app.get_window_by_label(OVERLAY_WINDOW_LABEL);
  if (!overlay) return;
  (void)overlay->set_size({extent(rect->left, rect->right), extent(rect->top, rect->bottom)});
  (void)overlay->set_position({rect->left, rect->top});
}

}  // namespace

void sync_overlay(const AppHandle& app) {
  std::optional<Window> overlay = app.get_window_by_label(OVERLAY_WINDOW_LABEL);
  if (!overlay) return;

  bool game_running = GAME_RUNNING.load(std::memory_order_relaxed);
  bool flag_a = OVERLAY_FLAG_A.is_raised();
  bool flag_b = OVERLAY_FLAG_B.is_raised();

  if (!game_running) {
    LAST_OVERLAY_GAME.store(std::nullopt);
    (void)overlay->hide();
    return;
  }
  if (!flag_a || !flag_b) {
    (void)overlay->hide();
    return;
  }

  lay_over_game_window(app);
  (void)overlay->show();
  (void)overlay->set_always_on_top(true);
  (void)overlay->set_ignore_cursor_events(true);

  std::string name = CURRENT_GAME_NAME.load();
  // The lock is held across both posts so that overlapping calls announce a name once and in
  // order; a post never waits for the page, so this cannot block on the main loop.
  LAST_OVERLAY_GAME.with([&](std::optional<std::string>& last) {
    if (last && *last == name) return;
    last = name;
    if (std::optional<Window> main = app.get_window_by_label(MAIN_WINDOW_LABEL)) {
      (void)main->eval_script(FLUSH_OVERLAY_SCRIPT);
    }
    std::string quoted = json_quote_string(name).value_or("\"\"");
    (void)overlay->eval_script(pending_game_script(quoted));
  });
}

}  // namespace kivo
