/*
 * Keeps the main page, the overlay and the main window in step whenever the main window is shown
 * or hidden.
 */
#include "app/visibility.h"

#include "config/window_labels.h"
#include "overlay/sync_overlay.h"

namespace kivo {

void set_main_visibility(const AppHandle& app, bool visible) {
  // The script tests for the page's hook first, so a page without __kivoVisible is left alone; the
  // script's result is ignored.
  if (std::optional<Window> main = app.get_window_by_label(MAIN_WINDOW_LABEL)) {
    (void)main->eval_script(std::string("window.__kivoVisible && window.__kivoVisible(") +
                            (visible ? "true" : "false") + ")");
  }
  // Runs even when there is no main window.
  sync_overlay(app);
}

void show_main_window(const AppHandle& app) {
  set_main_visibility(app, true);
  std::optional<Window> main = app.get_window_by_label(MAIN_WINDOW_LABEL);
  if (!main) return;
  (void)main->show();
  (void)main->unminimize();
  (void)main->focus();
}

void on_second_instance(const AppHandle& app, std::vector<std::string> /*args*/,
                        std::string /*cwd*/) {
  show_main_window(app);
}

}  // namespace kivo
